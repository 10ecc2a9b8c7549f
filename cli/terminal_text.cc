#include "cli/terminal_text.h"

#include <optional>
#include <utility>
#include <vector>

#include "src/frame/hex.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::string_view kHighlightOn = "\x1b[30;103m";
constexpr std::string_view kHighlightOff = "\x1b[0m";

// The character a reference at `text` (which starts with "&") stands for, and its
// length; nothing for a reference not decoded here. At most eight digits are read, so a
// long run of digits costs no more than a short one.
std::optional<std::pair<char32_t, size_t>> Reference(std::u16string_view text) {
  static constexpr struct {
    std::u16string_view name;
    char32_t c;
  } kNamed[] = {{u"&amp;", u'&'},  {u"&lt;", u'<'},    {u"&gt;", u'>'},
                {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&nbsp;", u' '}};
  for (const auto& named : kNamed) {
    if (text.starts_with(named.name)) return std::pair{named.c, named.name.size()};
  }
  if (!text.starts_with(u"&#")) return std::nullopt;
  const bool hex = text.size() > 2 && (text[2] == u'x' || text[2] == u'X');
  size_t at = hex ? 3 : 2;
  const size_t digits_start = at;
  char32_t value = 0;
  for (; at < text.size() && at - digits_start < 8; ++at) {
    const int digit = HexValue(text[at]);
    if (digit < 0 || digit >= (hex ? 16 : 10)) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (at == digits_start || at >= text.size() || text[at] != u';') return std::nullopt;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{value, at + 1};
}

// C0 controls other than tab and line end, DEL and the C1 controls: what a terminal may
// take as the start of a command.
bool IsTerminalControl(char32_t c) {
  return (c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F);
}

// The text of `html` by the rules of the header, still in UTF-16 so that the words to
// highlight can be found in it.
std::u16string TerminalUnits(std::u16string_view html) {
  const std::u16string lines = ReplaceAll(html, u"<br>", u"\n");
  std::u16string text;
  text.reserve(lines.size());
  for (size_t at = 0; at < lines.size();) {
    if (lines[at] == u'&') {
      if (const auto reference = Reference(std::u16string_view(lines).substr(at))) {
        if (!IsTerminalControl(reference->first)) AppendUtf16(text, reference->first);
        at += reference->second;
        continue;
      }
    }
    if (!IsTerminalControl(lines[at])) text.push_back(lines[at]);
    ++at;
  }
  return text;
}

// The words of the keyword, without the empty ones.
std::vector<std::u16string> HighlightWords(std::u16string_view keyword) {
  std::vector<std::u16string> words;
  size_t start = 0;
  while (start <= keyword.size()) {
    size_t end = keyword.find(u' ', start);
    if (end == std::u16string_view::npos) end = keyword.size();
    if (end > start) words.push_back(AsciiLower(keyword.substr(start, end - start)));
    start = end + 1;
  }
  return words;
}

// The length of the longest word at `at`, or 0.
size_t LongestWordAt(std::u16string_view text, size_t at,
                     const std::vector<std::u16string>& words) {
  size_t longest = 0;
  for (const std::u16string& word : words) {
    if (word.size() <= longest || text.size() - at < word.size()) continue;
    if (EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) longest = word.size();
  }
  return longest;
}

}  // namespace

std::string TerminalLines(std::u16string_view html) { return Utf16ToUtf8(TerminalUnits(html)); }

std::string TerminalText(std::u16string_view content_text, std::u16string_view keyword,
                         bool color) {
  std::u16string text = TerminalUnits(content_text);
  if (text.empty() || text.back() != u'\n') text.push_back(u'\n');

  const std::vector<std::u16string> words =
      color ? HighlightWords(keyword) : std::vector<std::u16string>();
  if (words.empty()) return Utf16ToUtf8(text);
  std::string out;
  size_t plain = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = LongestWordAt(text, at, words);
    if (length == 0) {
      ++at;
      continue;
    }
    out += Utf16ToUtf8(std::u16string_view(text).substr(plain, at - plain));
    out += kHighlightOn;
    out += Utf16ToUtf8(std::u16string_view(text).substr(at, length));
    out += kHighlightOff;
    at += length;
    plain = at;
  }
  out += Utf16ToUtf8(std::u16string_view(text).substr(plain));
  return out;
}

}  // namespace vantiquery
