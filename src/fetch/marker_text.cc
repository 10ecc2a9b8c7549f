#include "src/fetch/marker_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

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

// Entry-list length times text length above which DefinedFiltration first builds a
// PresenceFilter.
constexpr size_t kFilterWorthwhile = 1 << 15;

// A superset of the units and of the pairs of neighbouring units of a text. A text
// holds an entry only if it holds each of the entry's units and pairs, so an entry the
// filter rejects occurs nowhere; an accepted one may or may not. Removing a piece from
// the text only takes units away and makes one new pair where the two sides meet, which
// AddPair records, so the filter stays a superset as the text shrinks.
class PresenceFilter {
 public:
  explicit PresenceFilter(std::u16string_view text) : units_(kUnitWords, 0), pairs_(kPairWords, 0) {
    for (size_t i = 0; i < text.size(); ++i) {
      Set(units_, text[i]);
      if (i + 1 < text.size()) AddPair(text[i], text[i + 1]);
    }
  }

  void AddPair(char16_t first, char16_t second) { Set(pairs_, PairSlot(first, second)); }

  bool MayOccur(std::u16string_view entry) const {
    if (entry.size() == 1) return Test(units_, entry[0]);
    for (size_t i = 0; i + 1 < entry.size(); ++i) {
      if (!Test(pairs_, PairSlot(entry[i], entry[i + 1]))) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kUnitWords = 65536 / 64;
  static constexpr int kPairBits = 20;
  static constexpr size_t kPairWords = (size_t{1} << kPairBits) / 64;

  static uint32_t PairSlot(char16_t first, char16_t second) {
    const uint32_t pair = (static_cast<uint32_t>(first) << 16) | second;
    return (pair * 0x9E3779B1u) >> (32 - kPairBits);
  }
  static void Set(std::vector<uint64_t>& bits, uint32_t slot) {
    bits[slot / 64] |= uint64_t{1} << (slot % 64);
  }
  static bool Test(const std::vector<uint64_t>& bits, uint32_t slot) {
    return (bits[slot / 64] >> (slot % 64)) & 1;
  }

  std::vector<uint64_t> units_;
  std::vector<uint64_t> pairs_;
};

// `text` with every occurrence of `entry` removed, left to right and not overlapping;
// the pairs made where removed pieces close up are added to `filter`.
std::u16string RemoveAll(std::u16string_view text, std::u16string_view entry,
                         PresenceFilter* filter) {
  std::u16string out;
  out.reserve(text.size());
  size_t from = 0;
  bool removed = false;
  for (size_t found = text.find(entry); found != std::u16string_view::npos;
       found = text.find(entry, from)) {
    out.append(text.substr(from, found - from));
    from = found + entry.size();
    removed = true;
    if (filter != nullptr && !out.empty() && from < text.size()) {
      filter->AddPair(out.back(), text[from]);
    }
  }
  if (!removed) return std::u16string(text);
  out.append(text.substr(from));
  return out;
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
  if (filter_list.empty()) return std::u16string(text);
  // Lowering is done once: each entry lowers the whole text again, which changes nothing
  // after the first time, since removals keep the text lowered.
  std::u16string result = AsciiLower(text);
  // With many entries on a long text, most entries occur nowhere; the filter proves that
  // without a search, so the work is not text length times entry count.
  std::optional<PresenceFilter> filter;
  if (filter_list.size() > kFilterWorthwhile / std::max<size_t>(result.size(), 1)) {
    filter.emplace(result);
  }
  size_t begin = 0;
  while (true) {
    const size_t comma = filter_list.find(u',', begin);
    const std::u16string entry = AsciiLower(filter_list.substr(
        begin, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - begin));
    if (!entry.empty() && (!filter || filter->MayOccur(entry))) {
      result = RemoveAll(result, entry, filter ? &*filter : nullptr);
    }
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
  // Once a "<" finds no ">" after it, no later "<" can: the rest is kept as it is, so the
  // work stays linear however many unclosed "<" a page holds.
  bool closing_brackets_left = true;
  for (size_t i = 0; i < no_breaks.size();) {
    if (no_breaks[i] == u'<' && closing_brackets_left) {
      const size_t close = no_breaks.find(u'>', i + 1);
      if (close != std::u16string::npos) {
        i = close + 1;
        continue;
      }
      closing_brackets_left = false;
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
