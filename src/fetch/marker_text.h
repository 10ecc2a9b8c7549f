// The text routines of a harvest: cutting a field out of a result item between two
// markers, removing configured words, removing markup, escaping for XML.
//
// Positions and searches are exact and case-sensitive over UTF-16 code units. The
// functions take text; the method wrappers (fetch_methods.h) handle the script values,
// including null arguments.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_FETCH_MARKER_TEXT_H_
#define VANTIQUERY_SRC_FETCH_MARKER_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {

// The placeholder replaced by an item's sequence number in markers and filter lists.
inline constexpr std::u16string_view kSequenceNumberPlaceholder = u"<[SN]>";

// The text between a start marker and the first end marker at or after it, with spaces
// (U+0020) trimmed from both ends and every occurrence of the start marker removed, then
// passed through DefinedFiltration when `filter_list` is not empty. "<[SN]>" in the
// markers and the list stands for `sequence_number`.
//
// Returns nothing when either marker does not occur in `html` (an empty `html` holds no
// marker), and when an empty piece meets a filter list. Throws ScriptError 5 when the end marker
// occurs only before the start marker.
std::optional<std::u16string> GetText(std::u16string_view html, std::u16string_view start_html,
                                      std::u16string_view end_html, std::u16string_view filter_list,
                                      std::u16string_view sequence_number);

// `text` lowered (A-Z) with every entry of the comma-separated `filter_list` removed,
// entry after entry, each lowered too. An empty list gives `text` unchanged (case
// included); empty entries remove nothing. REQUIRES: text is not empty.
std::u16string DefinedFiltration(std::u16string_view text, std::u16string_view filter_list);

// `piece` as a field's text is cut: without the spaces (U+0020) at its ends.
std::u16string_view WithoutEndSpaces(std::u16string_view piece);

// DefinedFiltration of `text` by `filter_list` with "<[SN]>" in the list standing for
// `sequence_number`. REQUIRES: text is not empty.
std::u16string FilterField(std::u16string_view text, std::u16string_view filter_list,
                           std::u16string_view sequence_number);

// `text` without line breaks, tags ("<" to the nearest ">"), named entities ("&" and word
// characters with an optional ";") and the characters U+0009-U+000D, U+001C and "&".
// A "<" with no ">" after it stays; "&#169;" loses only its "&".
std::u16string FiltrationHtmlCode(std::u16string_view text);

// `text` without the units XML forbids (WithoutXmlForbiddenUnits), then
// `text` with < > & ' " escaped in that order, so that "<" becomes "&amp;lt;" and ">"
// "&amp;gt;" (a reader gets "&lt;" back), "&" "&amp;", "'" "&apos;", '"' "&quot;".
std::u16string FormatXMLCode(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_FETCH_MARKER_TEXT_H_
