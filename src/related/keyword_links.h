// The search links of the related-keyword list and the escapes that keep a harvested word
// in its place in them.
//
// The list is an HTML fragment written for a double-quoted script string: its attribute
// quotes are backslash-quotes, which the string turns into quotes. A word lands in it
// twice, in the link's address and as the link's text, and comes from a third-party
// page, so each place has its escape; ordinary words (letters, digits, CJK, spaces and
// the like) pass both unchanged.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_RELATED_KEYWORD_LINKS_H_
#define VANTIQUERY_SRC_RELATED_KEYWORD_LINKS_H_

#include <string>
#include <string_view>

namespace vantiquery {

// The word as the value of the address's keyword parameter. The units that would end the
// value or change the query ("%", "&", "#", "+", "=", "?"), leave the attribute or the
// script string ('"', "'", "<", ">", "\") or break a line of script (controls) are
// percent-encoded ("%25", ...); U+2028 and U+2029, which end a line of older script,
// become "&#8232;" and "&#8233;", which the attribute reads as the same characters.
// Everything else, the space included, stays.
std::u16string KeywordLinkAddressValue(std::u16string_view word);

// The word as the text of the link: escaped for HTML (EscapeHtml), with "\" written
// "&#92;" so that the script string does not take it as an escape, and CR, LF, U+2028 and
// U+2029 as character references so that the string stays on one line.
std::u16string KeywordLinkText(std::u16string_view word);

// One item of the list: "<br>·<a href=\"search.asp?keyword=" address value
// "\" style=\"line-height: 150%;\">" link text "</a>", each quote written backslash-quote
// and "·" U+00B7.
std::u16string KeywordListItem(std::u16string_view word);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_KEYWORD_LINKS_H_
