// The character utilities of the WordSegmentation class: the pinyin initial of a Chinese
// character, the filter that keeps letters, digits, ideographs and white space, the
// collapsing of white-space runs, the extraction of the double-byte characters and the
// list of overlapping character pairs.
//
// "Double-byte" means two bytes in code page 936 (GBK): a negative AnsiCode
// (src/frame/code_page_936.h). The pinyin initials come from a fixed table of GBK codes
// (GB 2312 ordered by pronunciation); the word lists are filed by the same table.
//
// FiltrationText and FormatBlank give exactly what the replacements of the patterns
// "[^0-9a-zA-Z\u4e00-\u9fa5\s]" (by "") and "[\s]{2,128}" (by " ") give with global,
// case-insensitive matching, where \s is the ASCII white space of the regular-expression
// service (tab, line feed, vertical tab, form feed, carriage return, space). They are
// written as single linear scans instead, because the segmentation runs them on every
// call.
//
// Thread-safety: pure functions over constant data.

#ifndef VANTIQUERY_SRC_TEXTSEG_CHARACTER_UTILITIES_H_
#define VANTIQUERY_SRC_TEXTSEG_CHARACTER_UTILITIES_H_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/code_page_936.h"

namespace vantiquery {

// The longest white-space run FormatBlank turns into one space at a time.
inline constexpr size_t kLongestCollapsedRun = 128;

// Whether the unit takes two bytes in code page 936.
inline bool IsDoubleByte(char16_t unit) { return AnsiCode(unit) < 0; }

// The white space FormatBlank and FiltrationText know: tab, line feed, vertical tab, form
// feed, carriage return and space.
inline bool IsWhiteSpace(char16_t unit) { return unit == u' ' || (unit >= 0x09 && unit <= 0x0D); }

// The pinyin initial of a unit, u'A' to u'Z' (never I, U or V), or 0 when the unit has
// none: its table code (AnsiCode + 65536) lies outside 45217 (B0A1) to 62289 (F351). Every
// unit that is not double-byte has none.
char16_t PinyinInitial(char16_t unit);

// The ideographs FiltrationText keeps. Every one of them is double-byte, and they are the
// only units it keeps that are not ASCII.
inline constexpr char16_t kFirstKeptIdeograph = 0x4E00;
inline constexpr char16_t kLastKeptIdeograph = 0x9FA5;

// Whether FiltrationText keeps the unit: an ASCII digit or letter, an ideograph from
// U+4E00 to U+9FA5, or white space.
inline bool IsKeptByFiltration(char16_t unit) {
  if (unit < 0x80) {
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'A' && unit <= u'Z') || IsWhiteSpace(unit);
  }
  return unit >= kFirstKeptIdeograph && unit <= kLastKeptIdeograph;
}

// `text` without the units FiltrationText does not keep.
std::u16string FiltrationText(std::u16string_view text);

// `text` with every white-space run collapsed as the pattern "[\s]{2,128}" replaced by one
// space does: a run is taken 128 units at a time, each piece becoming one space, and a
// final piece of 2 or more units becomes one space while a final single unit stays as it
// is. A lone white-space unit (a tab, say) is not changed.
std::u16string FormatBlank(std::u16string_view text);

// Writes a FormatBlank result piece by piece into a buffer the caller has sized, so that
// a caller can pass white space it never writes out (the segmentation's inserted spaces)
// without materialising it. The result is never longer than the units and spaces passed.
class BlankCollapser {
 public:
  // REQUIRES: `out` has room for as many units as will be passed, spaces included.
  explicit BlankCollapser(char16_t* out) : out_(out) {}
  BlankCollapser(const BlankCollapser&) = delete;  // writes into one caller's buffer
  BlankCollapser& operator=(const BlankCollapser&) = delete;

  // Passes one unit of the text.
  void Unit(char16_t unit) {
    if (IsWhiteSpace(unit)) {
      ++run_;
      last_blank_ = unit;
    } else {
      if (run_ > 0) FlushRun();
      *out_++ = unit;
    }
  }
  // Passes `count` spaces.
  void Spaces(size_t count) {
    if (count == 0) return;
    run_ += count;
    last_blank_ = u' ';
  }
  // Writes the pending white-space run and returns the end of what was written. Call once
  // after the last unit.
  char16_t* Finish() {
    if (run_ > 0) FlushRun();
    return out_;
  }

 private:
  void FlushRun() {
    // What a greedy, global "[\s]{2,128}" leaves of the run: one space per full 128, one
    // for a rest of two or more, and a rest of one unit as it was.
    out_ = std::fill_n(out_, run_ / kLongestCollapsedRun, u' ');
    const size_t rest = run_ % kLongestCollapsedRun;
    if (rest >= 2) *out_++ = u' ';
    if (rest == 1) *out_++ = last_blank_;
    run_ = 0;
  }

  char16_t* out_;
  size_t run_ = 0;           // length of the white-space run not yet written
  char16_t last_blank_ = 0;  // the run's last unit
};

// Gives back the room a text written into a buffer sized for the worst case did not use,
// when that is most of it (a few blank runs can collapse a long text to a short one).
inline void ReleaseSlack(std::u16string& text) {
  if (text.capacity() > 2 * text.size() + 64) text.shrink_to_fit();
}

// The double-byte units of `text` in their order; "" when it has none.
std::u16string DistillCN(std::u16string_view text);

// The overlapping pairs of `text`: each double-byte unit followed by the unit after it
// (for the last unit, the first unit of the list made so far), each pair followed by ",",
// and the last two units of the whole list cut off. For double-byte c1 ... cn (n >= 2)
// this is "c1c2,c2c3,...,c(n-1)cn,cn"; for one double-byte unit it is "". A single-byte
// unit never starts a pair but can end the pair before it.
// Returns nothing when `text` holds no double-byte unit (the empty text included): the
// list is then too short to cut, and the method fails.
std::optional<std::u16string> BigramSegmentation(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_TEXTSEG_CHARACTER_UTILITIES_H_
