#include "src/fetch/marker_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantiquery {
namespace {

// Position of `what` in `text` at or after `from`, as the page scripts' search does: an
// empty text holds nothing, an empty `what` is found at `from`.
size_t FindFrom(std::u16string_view text, std::u16string_view what, size_t from) {
  if (text.empty()) return std::u16string_view::npos;
  return FindText(text, what, from);
}

// `marker` with the item's sequence number in place of its placeholder; a marker without
// one (most are) is used as it stands, and `storage` is left alone.
std::u16string_view WithSequenceNumber(std::u16string_view marker,
                                       std::u16string_view sequence_number,
                                       std::u16string* storage) {
  if (FindText(marker, kSequenceNumberPlaceholder) == std::u16string_view::npos) return marker;
  *storage = ReplaceAll(marker, kSequenceNumberPlaceholder, sequence_number);
  return *storage;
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
  for (size_t found = FindText(text, entry); found != std::u16string_view::npos;
       found = FindText(text, entry, from)) {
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

// A few units, and a range of units, looked for together.
struct UnitSet {
  std::array<char16_t, 3> units{};
  size_t count = 0;  // how many of `units` are used
  char16_t range_low = 1;
  char16_t range_high = 0;  // an empty range unless set

  bool Holds(char16_t c) const {
    for (size_t i = 0; i < count; ++i) {
      if (c == units[i]) return true;
    }
    return c >= range_low && c <= range_high;
  }
};

constexpr UnitSet kTagOrBreak{{u'<', u'\r', u'\n'}, 3};
constexpr UnitSet kBreak{{u'\r', u'\n'}, 2};
constexpr UnitSet kTagClose{{u'>'}, 1};
// What the last pass of FiltrationHtmlCode removes, and the "&" that may open an entity.
constexpr UnitSet kAmpersandOrControl{{u'&', 0x1C}, 2, 0x09, 0x0D};

// The first unit in [from, end) that `set` holds, or `end`. The runs of ordinary text
// between markup are passed over eight units at a time.
const char16_t* FindAnyOf(const char16_t* from, const char16_t* end, const UnitSet& set) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(static_cast<short>(set.range_low));
  const __m128i width = _mm_set1_epi16(static_cast<short>(set.range_high - set.range_low));
  const bool has_range = set.range_low <= set.range_high;
  for (; end - from >= 8; from += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i found = _mm_setzero_si128();
    for (size_t i = 0; i < set.count; ++i) {
      found = _mm_or_si128(
          found, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(set.units[i]))));
    }
    if (has_range) {
      // c - low, as an unsigned 16-bit number, is at most the width exactly in the range.
      const __m128i over = _mm_subs_epu16(_mm_sub_epi16(units, low), width);
      found = _mm_or_si128(found, _mm_cmpeq_epi16(over, _mm_setzero_si128()));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return from + __builtin_ctz(mask) / 2;
  }
#endif
  while (from < end && !set.Holds(*from)) ++from;
  return from;
}

bool IsWordUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

}  // namespace

std::optional<std::u16string> GetText(std::u16string_view html, std::u16string_view start_html,
                                      std::u16string_view end_html, std::u16string_view filter_list,
                                      std::u16string_view sequence_number) {
  std::u16string start_storage;
  std::u16string end_storage;
  const std::u16string_view start_marker =
      WithSequenceNumber(start_html, sequence_number, &start_storage);
  const std::u16string_view end_marker =
      WithSequenceNumber(end_html, sequence_number, &end_storage);
  const size_t start = FindFrom(html, start_marker, 0);
  if (start == std::u16string_view::npos) return std::nullopt;
  size_t end = FindFrom(html, end_marker, 0);
  if (end == std::u16string_view::npos) return std::nullopt;
  // The end marker is searched from the first unit of the start marker, not behind it:
  // its first occurrence is that one unless it lies before the start marker.
  if (end < start) end = FindFrom(html, end_marker, start);
  if (end == std::u16string_view::npos) {
    throw MakeError(kInvalidProcedureCall, "GetText",
                    "the end marker '" + Utf16ToUtf8(end_marker) +
                        "' occurs only before the start marker '" + Utf16ToUtf8(start_marker) +
                        "'");
  }
  std::u16string text =
      ReplaceAll(WithoutEndSpaces(html.substr(start, end - start)), start_marker, u"");
  if (!filter_list.empty()) {
    // Filtering empty text gives the empty value.
    if (text.empty()) return std::nullopt;
    text = FilterField(text, filter_list, sequence_number);
  }
  return text;
}

std::u16string_view WithoutEndSpaces(std::u16string_view piece) {
  while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
  return piece;
}

std::u16string FilterField(std::u16string_view text, std::u16string_view filter_list,
                           std::u16string_view sequence_number) {
  return DefinedFiltration(text,
                           ReplaceAll(filter_list, kSequenceNumberPlaceholder, sequence_number));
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
  // "[\r\n]*", "<([\s\S]*?)>" and "&([\w]+)[;]?" replaced by "" would give, then the
  // controls and "&" that are left. Two passes give the same: line breaks are neither "<"
  // nor ">", so they can go with the tags; the controls and "&" left by the entities go
  // with them, as the entities are found in the text before any of those is removed.
  std::u16string cleaned(text.size(), u'\0');
  char16_t* const begin = cleaned.data();

  // Tags and line breaks, from `text` into the buffer. Once a "<" finds no ">" after it,
  // no later "<" can: the rest loses only its breaks, so the work stays linear however
  // many unclosed "<" a page holds.
  const char16_t* in = text.data();
  const char16_t* const text_end = in + text.size();
  char16_t* out = begin;
  const auto copy_run = [&out](const char16_t* from, const char16_t* to) {
    std::memcpy(out, from, static_cast<size_t>(to - from) * sizeof(char16_t));
    out += to - from;
  };
  while (in < text_end) {
    const char16_t* special = FindAnyOf(in, text_end, kTagOrBreak);
    copy_run(in, special);
    if (special == text_end) break;
    in = special + 1;
    if (*special != u'<') continue;  // a line break
    const char16_t* close = FindAnyOf(in, text_end, kTagClose);
    if (close != text_end) {
      in = close + 1;
      continue;
    }
    for (const char16_t* rest = special; rest < text_end;) {
      const char16_t* line_break = FindAnyOf(rest, text_end, kBreak);
      copy_run(rest, line_break);
      rest = line_break + (line_break < text_end);
    }
    break;
  }
  const char16_t* const end = out;

  // Entities, then the controls and "&" left, in place: the unit written never lies after
  // the unit read.
  out = begin;
  for (const char16_t* at = begin; at < end;) {
    const char16_t* special = FindAnyOf(at, end, kAmpersandOrControl);
    if (out != at) std::memmove(out, at, static_cast<size_t>(special - at) * sizeof(char16_t));
    out += special - at;
    if (special == end) break;
    at = special + 1;
    if (*special == u'&' && at < end && IsWordUnit(*at)) {
      while (at < end && IsWordUnit(*at)) ++at;
      if (at < end && *at == u';') ++at;
    }
  }
  cleaned.resize(static_cast<size_t>(out - begin));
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
