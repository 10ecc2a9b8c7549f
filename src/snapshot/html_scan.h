// Scanning helpers for the snapshot's text steps: finding units in UTF-16 text, the
// white space and word characters of the library's patterns (\s and \w as the pattern
// engine reads them: ASCII only), and case-blind comparison of ASCII letters.
//
// Internal to src/snapshot/. Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_SNAPSHOT_HTML_SCAN_H_
#define VANTIQUERY_SRC_SNAPSHOT_HTML_SCAN_H_

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantiquery {

// \s of the patterns: HT, LF, VT, FF, CR and space.
inline bool IsHtmlSpace(char16_t unit) { return unit == u' ' || (unit >= 0x09 && unit <= 0x0D); }

// \w of the patterns: A-Z, a-z, 0-9 and "_".
inline bool IsPatternWordUnit(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
         (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// A-Z lowered; every other unit as it is (the patterns fold ASCII letters only).
inline char16_t LowerAscii(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

// The first position at or after `from` that is not white space (text.size() at the end).
inline size_t SkipHtmlSpaces(std::u16string_view text, size_t from) {
  while (from < text.size() && IsHtmlSpace(text[from])) ++from;
  return from;
}

// Whether `lower` (lower case) stands at `at`, ASCII letters of the text compared without
// case.
inline bool StartsWithLowerAscii(std::u16string_view text, size_t at, std::u16string_view lower) {
  if (at > text.size() || text.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (LowerAscii(text[at + i]) != lower[i]) return false;
  }
  return true;
}

// The first position at or after `from` holding `a` or `b`, or npos. Eight units at a
// time where SSE2 is there: these searches are what the text steps spend their time on.
inline size_t FindEitherUnit(std::u16string_view text, size_t from, char16_t a, char16_t b) {
  const char16_t* data = text.data();
  const size_t size = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i want_a = _mm_set1_epi16(static_cast<short>(a));
  const __m128i want_b = _mm_set1_epi16(static_cast<short>(b));
  for (; i + 8 <= size; i += 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi16(chunk, want_a), _mm_cmpeq_epi16(chunk, want_b));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == a || data[i] == b) return i;
  }
  return std::u16string_view::npos;
}

// The first position at or after `from` holding `unit`, or npos.
inline size_t FindUnit(std::u16string_view text, size_t from, char16_t unit) {
  return FindEitherUnit(text, from, unit, unit);
}

// The first occurrence of `needle` (exact, not empty, a few units long) at or after
// `from`, or npos.
inline size_t FindText(std::u16string_view text, size_t from, std::u16string_view needle) {
  while (true) {
    const size_t at = FindUnit(text, from, needle[0]);
    if (at == std::u16string_view::npos || text.size() - at < needle.size()) {
      return std::u16string_view::npos;
    }
    if (text.compare(at, needle.size(), needle) == 0) return at;
    from = at + 1;
  }
}

// The first CR or LF at or after `from`, or npos.
inline size_t FindLineEnd(std::u16string_view text, size_t from) {
  return FindEitherUnit(text, from, u'\r', u'\n');
}

// The first "on" (either letter in either case) at or after `from`, or npos.
inline size_t FindOn(std::u16string_view text, size_t from) {
  while (true) {
    const size_t o = FindEitherUnit(text, from, u'o', u'O');
    if (o == std::u16string_view::npos || o + 1 >= text.size()) return std::u16string_view::npos;
    if (LowerAscii(text[o + 1]) == u'n') return o;
    from = o + 1;
  }
}

// Whether "<br>" (letters in either case) stands at `at`.
inline bool IsBreakTagAt(std::u16string_view text, size_t at) {
  return StartsWithLowerAscii(text, at, u"<br>");
}

// The first "<br>" (letters in either case) at or after `from`, or npos.
inline size_t FindBreakTag(std::u16string_view text, size_t from) {
  while (true) {
    const size_t open = FindUnit(text, from, u'<');
    if (open == std::u16string_view::npos || IsBreakTagAt(text, open)) return open;
    from = open + 1;
  }
}

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_HTML_SCAN_H_
