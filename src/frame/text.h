// Small text helpers over UTF-16 code units, the library's text type.
//
// Every length and position in the library counts UTF-16 code units. These helpers do
// the conversions at the edges (UTF-8 for files, paths, JSON and logs) and the few exact
// searches the algorithms share. All functions are pure and thread-safe.

#ifndef VANTIQUERY_FRAME_TEXT_H_
#define VANTIQUERY_FRAME_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {

// UTF-8 to UTF-16. A malformed byte sequence becomes U+FFFD, as browsers decode.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Widens the ASCII bytes at the start of `bytes` into `out`, one unit a byte, up to the
// first byte of 0x80 or more; returns how many there were. The decoders of pages share
// it: engine pages are mostly ASCII markup, which this copies 16 bytes at a time.
// REQUIRES: `out` has room for bytes.size() units.
size_t WidenAsciiPrefix(std::string_view bytes, char16_t* out);

// Appends code point `cp` as one unit, or as a surrogate pair above U+FFFF.
// REQUIRES: cp is at most U+10FFFF.
void AppendUtf16(std::u16string& out, char32_t cp);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD (it has no UTF-8 form).
std::string Utf16ToUtf8(std::u16string_view utf16);

// Utf16ToUtf8(utf16) appended to `out`.
void AppendUtf8(std::u16string_view utf16, std::string& out);

// The letters A to Z replaced by a to z; every other unit unchanged.
std::u16string AsciiLower(std::u16string_view text);

// Equality ignoring the case of A to Z only.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Position of the first occurrence of `what` in `text` at or after `from`, as
// std::u16string_view::find gives it (an empty `what` is found at `from`). It compares 8
// positions at a time by the first and last unit of `what`, which is several times faster
// than a scan unit by unit on the markup of a page.
size_t FindText(std::u16string_view text, std::u16string_view what, size_t from = 0);

// Every occurrence of `from` in `text`, left to right and not overlapping, replaced by
// `to`. An empty `from` changes nothing.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to);

// One unit and the text that takes its place.
struct UnitReplacement {
  char16_t unit;
  std::u16string_view text;
};

// `text` with every unit that has a replacement replaced by its text, in one pass (a
// replacement's text is not looked at again); other units stay.
std::u16string ReplaceUnits(std::u16string_view text,
                            std::initializer_list<UnitReplacement> replacements);

// `text` escaped for HTML, in element content and in quoted attribute values alike: "&",
// "<", ">", '"' and "'" become "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;"; every other
// unit stays.
std::u16string EscapeHtml(std::u16string_view text);

// `text` without the code units that XML 1.0 does not allow in a document: the controls
// U+0000-U+001F other than tab, line feed and carriage return, lone surrogates (a
// surrogate pair stays), U+FFFE and U+FFFF. Every file the library writes as XML passes
// its texts through here: a browser's XML reader rejects a whole file for one such unit.
std::u16string WithoutXmlForbiddenUnits(std::u16string_view text);

// Whether `text` holds a unit that WithoutXmlForbiddenUnits would drop.
bool HasXmlForbiddenUnits(std::u16string_view text);

// `text` as the content of an XML element, for a reader to get it back unchanged: the units
// XML forbids dropped, "&", "<" and ">" escaped. (The library's FormatXMLCode escapes as the
// system always has, which a reader does not get back unchanged.)
std::u16string EscapeXmlText(std::u16string_view text);

// Whether `url` is a web address: it begins with "http://" or "https://", in any case.
bool IsWebAddress(std::u16string_view url);

// `text` without the spaces and tabs at its ends.
std::string_view TrimBlanks(std::string_view text);

// Decimal text of a whole number ("-12").
std::u16string DecimalText(long long value);

// `text` read as a whole decimal number of the digits 0-9 alone, no greater than
// `highest`; nothing when it is empty, holds anything else, or is greater.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t highest);
std::optional<uint64_t> ParseDecimal(std::u16string_view text, uint64_t highest);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_TEXT_H_
