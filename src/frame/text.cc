#include "src/frame/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantiquery {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

size_t WidenAsciiPrefix(std::string_view bytes, char16_t* out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(block) != 0) break;  // a byte with its high bit set
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
  }
#endif
  for (; i < size && data[i] < 0x80; ++i) out[i] = data[i];
  return i;
}

size_t FindText(std::u16string_view text, std::u16string_view what, size_t from) {
  const size_t size = text.size();
  const size_t length = what.size();
  if (from > size || size - from < length) return std::u16string_view::npos;
  if (length == 0) return from;
  const char16_t first = what[0];
  const char16_t last = what[length - 1];
  // Whether the occurrence that starts with `first` at `at` is whole.
  const auto whole_at = [&](size_t at) {
    return length <= 2 ||
           std::memcmp(text.data() + at + 1, what.data() + 1, (length - 2) * sizeof(char16_t)) == 0;
  };
  size_t at = from;
#if defined(__SSE2__)
  // Eight candidate positions at a time: those whose first unit and whose unit at the end
  // of `what` both match are compared whole.
  const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
  const __m128i lasts = _mm_set1_epi16(static_cast<short>(last));
  for (; size - at >= length - 1 + 8; at += 8) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i ends =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + length - 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi16(starts, firsts), _mm_cmpeq_epi16(ends, lasts))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (whole_at(at + bit / 2)) return at + bit / 2;
      mask &= ~(3u << bit);  // two mask bits a unit
    }
  }
#endif
  for (; size - at >= length; ++at) {
    if (text[at] == first && text[at + length - 1] == last && whole_at(at)) return at;
  }
  return std::u16string_view::npos;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  // Never more units than bytes (four bytes make at most two units, a bad byte at most
  // one): the text is written in place and cut to size.
  std::u16string out(utf8.size(), u'\0');
  char16_t* target = out.data();
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      const size_t ascii = WidenAsciiPrefix(utf8.substr(i), target);
      target += ascii;
      i += ascii;
      continue;
    }
    // The bytes a lead may be followed by: the second byte's range is narrower after some
    // leads, which rules out overlong forms, surrogates and code points past U+10FFFF at
    // the byte where they first show, as browsers decode.
    int extra = 0;
    char32_t cp = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      *target++ = kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      const unsigned char low = k == 0 ? second_low : 0x80;
      const unsigned char high = k == 0 ? second_high : 0xBF;
      if (j >= n || static_cast<unsigned char>(utf8[j]) < low ||
          static_cast<unsigned char>(utf8[j]) > high) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    }
    i = j;
    if (!ok) {
      // One replacement for the maximal bad prefix, then resume at the byte that broke it.
      *target++ = kReplacement;
    } else if (cp < 0x10000) {
      *target++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *target++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *target++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  AppendUtf8(utf16, out);
  return out;
}

void AppendUtf8(std::u16string_view utf16, std::string& out) {
  // The size first, so that the text is written once into memory of about its own size:
  // three bytes a unit, less one for each unit below 0x800 and another below 0x80 (two
  // bytes over for a surrogate pair, counted as two units of three, written as four).
  size_t bytes = 3 * utf16.size();
  size_t counted = 0;
#if defined(__SSE2__)
  // Eight units at a time, each lane counting down by one for each edge its units are
  // below, and added up before it could wrap.
  const __m128i zero = _mm_setzero_si128();
  while (utf16.size() - counted >= 8) {
    __m128i below = zero;
    for (int blocks = 0; blocks < 8192 && utf16.size() - counted >= 8; ++blocks, counted += 8) {
      const __m128i units =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf16.data() + counted));
      below =
          _mm_add_epi16(below, _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7F)), zero));
      below =
          _mm_add_epi16(below, _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7FF)), zero));
    }
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), below);
    for (const int16_t lane : lanes) bytes -= static_cast<size_t>(-lane);
  }
#endif
  for (; counted < utf16.size(); ++counted) {
    bytes -= (utf16[counted] < 0x80) + (utf16[counted] < 0x800);
  }
  const size_t start = out.size();
  out.resize(start + bytes);
  char* target = out.data() + start;
  const size_t size = utf16.size();
  for (size_t i = 0; i < size;) {
#if defined(__SSE2__)
    // Eight ASCII units at a time, narrowed to eight bytes.
    if (size - i >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf16.data() + i));
      const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(units, units));
        target += 8;
        i += 8;
        continue;
      }
    }
#endif
    char32_t cp = utf16[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < size && utf16[i] >= 0xDC00 && utf16[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i++] - 0xDC00);  // 4 bytes for 2 units
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      *target++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *target++ = static_cast<char>(0xC0 | (cp >> 6));
      *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *target++ = static_cast<char>(0xE0 | (cp >> 12));
      *target++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *target++ = static_cast<char>(0xF0 | (cp >> 18));
      *target++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *target++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(target - out.data()));
}

bool IsWebAddress(std::u16string_view url) {
  const auto starts = [&](std::u16string_view scheme) {
    return url.size() >= scheme.size() &&
           EqualsIgnoringAsciiCase(url.substr(0, scheme.size()), scheme);
  };
  return starts(u"http://") || starts(u"https://");
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to) {
  if (from.empty()) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = FindText(text, from, pos);
    if (hit == std::u16string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::u16string ReplaceUnits(std::u16string_view text,
                            std::initializer_list<UnitReplacement> replacements) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char16_t unit : text) {
    const UnitReplacement* found = nullptr;
    for (const UnitReplacement& replacement : replacements) {
      if (replacement.unit == unit) {
        found = &replacement;
        break;
      }
    }
    if (found != nullptr) {
      out += found->text;
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

std::u16string EscapeHtml(std::u16string_view text) {
  return ReplaceUnits(
      text,
      {{u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'"', u"&quot;"}, {u'\'', u"&#39;"}});
}

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the allowed unit or pair at `i`, or 0 when the unit there is forbidden.
size_t AllowedLengthAt(std::u16string_view text, size_t i) {
  const char16_t unit = text[i];
  if (unit < 0x20) return unit == u'\t' || unit == u'\n' || unit == u'\r' ? 1 : 0;
  if (unit == 0xFFFE || unit == 0xFFFF || IsLowSurrogate(unit)) return 0;
  if (IsHighSurrogate(unit)) return i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 0;
  return 1;
}

}  // namespace

std::u16string WithoutXmlForbiddenUnits(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = AllowedLengthAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool HasXmlForbiddenUnits(std::u16string_view text) {
  for (size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
    // Eight units at a time while all are from U+0020 to U+D7FF (markup, script, CJK):
    // each less 0x20 is below 0xD7E0, compared as signed after flipping the top bit.
    if (text.size() - i >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i flipped = _mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(0x20)),
                                            _mm_set1_epi16(static_cast<short>(0x8000)));
      if (_mm_movemask_epi8(_mm_cmplt_epi16(flipped, _mm_set1_epi16(0xD7E0 - 0x8000))) == 0xFFFF) {
        i += 8;
        continue;
      }
    }
#endif
    const size_t length = AllowedLengthAt(text, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

std::u16string DecimalText(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string EscapeXmlText(std::u16string_view text) {
  return ReplaceUnits(WithoutXmlForbiddenUnits(text),
                      {{u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}});
}

namespace {

template <typename Char>
std::optional<uint64_t> ParseDecimalUnits(std::basic_string_view<Char> text, uint64_t highest) {
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  for (const Char c : text) {
    if (c < Char('0') || c > Char('9')) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - Char('0'));
    if (digit > highest || number > (highest - digit) / 10) return std::nullopt;  // too great
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t highest) {
  return ParseDecimalUnits(text, highest);
}

std::optional<uint64_t> ParseDecimal(std::u16string_view text, uint64_t highest) {
  return ParseDecimalUnits(text, highest);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace vantiquery
