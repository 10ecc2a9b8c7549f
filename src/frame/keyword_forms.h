// The keyword forms: the code, hexadecimal and cleaned forms of a search keyword.
//
// KeywordEncode gives the KeywordCode, the key of a keyword's row in the keyword table
// and the base name of every cache file of the keyword. EnKeyword gives the hexadecimal
// form that stands in the results page's address. FiltrationKeyword cleans a keyword a
// user typed. All three are pure functions over code page 936 (code_page_936.h) and are
// the one implementation behind every class that offers them.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_FRAME_KEYWORD_FORMS_H_
#define VANTIQUERY_FRAME_KEYWORD_FORMS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vantiquery {

// Longest KeywordCode; a longer one is cut after this many characters.
inline constexpr size_t kKeywordCodeMaxLength = 50;

// The KeywordCode of a keyword: A-Z lowered, the decimal AnsiCodes of its units joined
// into one digit string D, then each character of D in order of first appearance
// followed by its count in D, cut to 50 characters. "abc" -> "947181"; "" -> "".
std::u16string KeywordEncode(std::u16string_view keyword);

// Four uppercase hexadecimal digits per unit, of its AnsiCode taken as unsigned 16 bits.
// "a b" -> "006100200062", "中文" -> "D6D0CEC4".
std::u16string EnKeyword(std::u16string_view keyword);

// A typed keyword cleaned: space pairs made single (one pass, left to right), the
// characters " # % ' ( ) * , . ; < = > [ ] removed, spaces (U+0020 only) trimmed from
// both ends. "  a  (b)  " -> "a b".
std::u16string FiltrationKeyword(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_KEYWORD_FORMS_H_
