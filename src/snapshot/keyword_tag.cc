#include "src/snapshot/keyword_tag.h"

#include <limits>
#include <optional>
#include <vector>

#include "src/frame/text.h"
#include "src/snapshot/html_scan.h"

namespace vantiquery {
namespace {

// A word to find without regard to ASCII case, with its Knuth-Morris-Pratt failure
// table: after a mismatch the scan falls back inside the word instead of going back in
// the text, so finding every occurrence takes one pass whatever the word and the text.
class CaseBlindWord {
 public:
  explicit CaseBlindWord(std::u16string_view word) : folded_(word.size(), u'\0') {
    for (size_t i = 0; i < word.size(); ++i) folded_[i] = LowerAscii(word[i]);
    fallback_.assign(folded_.size(), 0);
    size_t matched = 0;
    for (size_t i = 1; i < folded_.size(); ++i) {
      while (matched > 0 && folded_[i] != folded_[matched]) matched = fallback_[matched - 1];
      if (folded_[i] == folded_[matched]) ++matched;
      fallback_[i] = matched;
    }
  }

  // Calls on_match(offset) for each occurrence, left to right, not overlapping, until it
  // returns false. REQUIRES: the word is not empty.
  template <typename OnMatch>
  void ForEachOccurrence(std::u16string_view text, OnMatch&& on_match) const {
    const size_t size = folded_.size();
    size_t matched = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = LowerAscii(text[i]);
      while (matched > 0 && unit != folded_[matched]) matched = fallback_[matched - 1];
      if (unit == folded_[matched]) ++matched;
      if (matched == size) {
        if (!on_match(i + 1 - size)) return;
        matched = 0;  // the next occurrence starts behind this one
      }
    }
  }

 private:
  std::u16string folded_;
  std::vector<size_t> fallback_;
};

// `text` with every occurrence of `word` replaced by `marking`, or nothing when the
// result would be longer than `limit`. At most `*markings_left` occurrences are marked
// (what is left is counted down); `*cut` is set when an occurrence was left unmarked.
std::optional<std::u16string> MarkWord(std::u16string_view text, std::u16string_view word,
                                       std::u16string_view marking, size_t limit,
                                       size_t* markings_left, bool* cut) {
  std::u16string out;
  if (word.empty()) {
    // Before every unit and once at the end: all of them, or none.
    if (text.size() + 1 > *markings_left) {
      *cut = true;
      return std::nullopt;
    }
    if ((text.size() + 1) > (limit - text.size()) / marking.size()) return std::nullopt;
    *markings_left -= text.size() + 1;
    out.reserve(text.size() + (text.size() + 1) * marking.size());
    for (const char16_t unit : text) {
      out += marking;
      out.push_back(unit);
    }
    out += marking;
    return out;
  }
  out.reserve(text.size());
  size_t copied = 0;
  bool too_long = false;
  CaseBlindWord(word).ForEachOccurrence(text, [&](size_t offset) {
    if (*markings_left == 0) {
      *cut = true;
      return false;
    }
    --*markings_left;
    out.append(text.substr(copied, offset - copied));
    out.append(marking);
    copied = offset + word.size();
    // What is still to come is at least the rest of the text.
    too_long = out.size() + (text.size() - copied) > limit;
    return !too_long;
  });
  if (too_long) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace

MarkedText KeywordTagAtMost(std::u16string_view html, std::u16string_view keyword,
                            size_t max_markings) {
  MarkedText marked{std::u16string(html), false};
  if (keyword.empty()) return marked;
  const size_t limit = html.size() * kMarkedTextGrowth + kMarkedTextAllowance;
  size_t markings_left = max_markings;
  size_t word_start = 0;
  while (word_start <= keyword.size()) {
    size_t word_end = keyword.find(u' ', word_start);
    if (word_end == std::u16string_view::npos) word_end = keyword.size();
    const std::u16string_view word = keyword.substr(word_start, word_end - word_start);
    std::u16string marking(kKeywordMarkingOpen);
    marking += EscapeHtml(word);
    marking += kKeywordMarkingClose;
    std::optional<std::u16string> text =
        MarkWord(marked.text, word, marking, limit, &markings_left, &marked.cut);
    if (!text) break;  // this word and the ones after it would grow the text past the limit
    marked.text = std::move(*text);
    if (marked.cut) break;  // the markings are spent
    word_start = word_end + 1;
  }
  return marked;
}

std::u16string KeywordTag(std::u16string_view html, std::u16string_view keyword) {
  return KeywordTagAtMost(html, keyword, std::numeric_limits<size_t>::max()).text;
}

}  // namespace vantiquery
