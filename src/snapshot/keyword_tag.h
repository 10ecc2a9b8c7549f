// Marking the search words in a text with a yellow background.
//
// The keyword is split at every space (U+0020 only) into words; an empty keyword has no
// words, and spaces at either end or side by side give empty words. Word after word, in
// the text as marked so far, every occurrence of the word (ASCII letters compared
// without case, as the pattern engine compares them; every other unit exactly) is
// replaced by the marking
//
//   <b style=color:black;background-color:#FFFF66>WORD</b>
//
// with WORD the word as typed, escaped for HTML so that a keyword cannot put markup into
// the page (an ordinary word is written as it is). The scan moves on behind each
// occurrence, so occurrences of one word never overlap; the empty word occurs before
// every unit and once at the end. Each word is one linear scan (a failure table, not a
// search restarted at every unit).
//
// A word found in the marking itself (such as "b" or "color") multiplies the markings
// of every later word, so the marked text could grow without bound: a word whose marking
// would take the text past 64 units per unit of the input (plus 64 Ki) is not applied,
// nor is any word after it. A single empty word stays within that.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_SNAPSHOT_KEYWORD_TAG_H_
#define VANTIQUERY_SRC_SNAPSHOT_KEYWORD_TAG_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vantiquery {

inline constexpr std::u16string_view kKeywordMarkingOpen =
    u"<b style=color:black;background-color:#FFFF66>";
inline constexpr std::u16string_view kKeywordMarkingClose = u"</b>";

// How far the marked text may grow: this many units per unit of the input, plus
// kMarkedTextAllowance.
inline constexpr size_t kMarkedTextGrowth = 64;
inline constexpr size_t kMarkedTextAllowance = 64 * 1024;

// `html` with the words of `keyword` marked.
std::u16string KeywordTag(std::u16string_view html, std::u16string_view keyword);

// KeywordTag with at most `max_markings` markings in all, counted word after word: the
// occurrences past them are left as they are (an empty word is marked everywhere or not
// at all), and `cut` says that some were.
struct MarkedText {
  std::u16string text;
  bool cut = false;
};
MarkedText KeywordTagAtMost(std::u16string_view html, std::u16string_view keyword,
                            size_t max_markings);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_KEYWORD_TAG_H_
