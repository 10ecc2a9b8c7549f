#include "src/fetch/marker_text.h"

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Position of `what` in `text` at or after `from`, as the page scripts' search does: an
// empty text holds nothing, an empty `what` is found at `from`.
size_t FindFrom(std::u16string_view text, std::u16string_view what, size_t from) {
  if (text.empty() || from > text.size()) return std::u16string_view::npos;
  return text.find(what, from);
}

bool IsWordUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

}  // namespace

std::optional<std::u16string> GetText(std::u16string_view html, std::u16string_view start_html,
                                      std::u16string_view end_html, std::u16string_view filter_list,
                                      std::u16string_view sequence_number) {
  const std::u16string start_marker =
      ReplaceAll(start_html, kSequenceNumberPlaceholder, sequence_number);
  const std::u16string end_marker =
      ReplaceAll(end_html, kSequenceNumberPlaceholder, sequence_number);
  const size_t start = FindFrom(html, start_marker, 0);
  if (start == std::u16string_view::npos ||
      FindFrom(html, end_marker, 0) == std::u16string_view::npos) {
    return std::nullopt;
  }
  // The end marker is searched from the first unit of the start marker, not behind it.
  const size_t end = FindFrom(html, end_marker, start);
  if (end == std::u16string_view::npos) {
    throw MakeError(kInvalidProcedureCall, "GetText",
                    "the end marker '" + Utf16ToUtf8(end_marker) +
                        "' occurs only before the start marker '" + Utf16ToUtf8(start_marker) +
                        "'");
  }
  std::u16string_view piece = html.substr(start, end - start);
  while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
  std::u16string text = ReplaceAll(piece, start_marker, u"");
  if (!filter_list.empty()) {
    // Filtering empty text gives the empty value.
    if (text.empty()) return std::nullopt;
    text = DefinedFiltration(text,
                             ReplaceAll(filter_list, kSequenceNumberPlaceholder, sequence_number));
  }
  return text;
}

std::u16string DefinedFiltration(std::u16string_view text, std::u16string_view filter_list) {
  std::u16string result(text);
  if (filter_list.empty()) return result;
  size_t begin = 0;
  while (true) {
    const size_t comma = filter_list.find(u',', begin);
    const std::u16string_view entry = filter_list.substr(
        begin, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - begin);
    result = ReplaceAll(AsciiLower(result), AsciiLower(entry), u"");
    if (comma == std::u16string_view::npos) break;
    begin = comma + 1;
  }
  return result;
}

std::u16string FiltrationHtmlCode(std::u16string_view text) {
  // Three removals, each over the result of the one before, as the patterns
  // "[\r\n]*", "<([\s\S]*?)>" and "&([\w]+)[;]?" replaced by "" would give.
  std::u16string no_breaks;
  no_breaks.reserve(text.size());
  for (const char16_t c : text) {
    if (c != u'\r' && c != u'\n') no_breaks.push_back(c);
  }

  std::u16string no_tags;
  no_tags.reserve(no_breaks.size());
  for (size_t i = 0; i < no_breaks.size();) {
    if (no_breaks[i] == u'<') {
      const size_t close = no_breaks.find(u'>', i + 1);
      if (close != std::u16string::npos) {
        i = close + 1;
        continue;
      }
    }
    no_tags.push_back(no_breaks[i++]);
  }

  std::u16string no_entities;
  no_entities.reserve(no_tags.size());
  for (size_t i = 0; i < no_tags.size();) {
    if (no_tags[i] == u'&' && i + 1 < no_tags.size() && IsWordUnit(no_tags[i + 1])) {
      size_t j = i + 1;
      while (j < no_tags.size() && IsWordUnit(no_tags[j])) ++j;
      if (j < no_tags.size() && no_tags[j] == u';') ++j;
      i = j;
      continue;
    }
    no_entities.push_back(no_tags[i++]);
  }

  std::u16string cleaned;
  cleaned.reserve(no_entities.size());
  for (const char16_t c : no_entities) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x1C || c == u'&') continue;
    cleaned.push_back(c);
  }
  return cleaned;
}

std::u16string FormatXMLCode(std::u16string_view text) {
  // One pass with the results of the five replacements made in the order < > & ' ":
  // the "&" of "&lt;" and "&gt;" is escaped once more.
  // Units that XML forbids are dropped first: the escaped text goes into files that
  // browsers read with a strict XML reader.
  return ReplaceUnits(WithoutXmlForbiddenUnits(text), {{u'<', u"&amp;lt;"},
                                                       {u'>', u"&amp;gt;"},
                                                       {u'&', u"&amp;"},
                                                       {u'\'', u"&apos;"},
                                                       {u'"', u"&quot;"}});
}

}  // namespace vantiquery
