/*
 * Reads JSON text into script values and writes script values as JSON. Reading is a recursive
 * descent over one string, in which a failure at any depth makes the whole result nullopt. Writing
 * takes two steps that belong together: JsonText, which TypedJsonValue uses for its texts, stores
 * a lone surrogate as three bytes that are not valid UTF-8, and WriteJson turns those bytes into
 * an escape after serializing. A value holding such text must therefore be written with WriteJson,
 * not with Boost's serialize alone.
 */
#include "host/encoding/json.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "src/frame/hex.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Serves one parse: pos_ only moves forward and is not reset, and after a failure it stays where
// the parse stopped. The text is held as a view, so its bytes must outlive the parser.
class ArgumentParser {
 public:
  explicit ArgumentParser(std::string_view text) : text_(text) {}

  std::optional<ScriptValue> ParseWhole() {
    std::optional<ScriptValue> value = ParseValue(0);
    SkipSpace();
    // Text left after the value is an error: "1 2" stops with pos_ at 2 of 3 and gives nullopt.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 65 nested
  // arrays are read and a 66th is refused.
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Moves pos_ only on a match. It does not look at what follows the word: "truex" yields true
  // here, and the leftover "x" makes the caller fail.
  bool Consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Skips space before the value but not after it, which is left to the caller. Objects are not
  // accepted: "{" matches no case and gives nullopt.
  std::optional<ScriptValue> ParseValue(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    SkipSpace();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') return ParseString();
    if (c == '[') return ParseArray(depth);
    if (Consume("true")) return ScriptValue(true);
    if (Consume("false")) return ScriptValue(false);
    if (Consume("null")) return ScriptValue::Null();
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber();
    return std::nullopt;
  }

  std::optional<ScriptValue> ParseArray(int depth) {
    ++pos_;  // '['
    ScriptArray items;
    SkipSpace();
    if (Consume("]")) return ScriptValue(std::move(items));
    while (true) {
      // A comma must be followed by a value, so "[1,]" fails here on the "]"; the empty array was
      // handled before the loop.
      std::optional<ScriptValue> item = ParseValue(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      SkipSpace();
      if (Consume("]")) return ScriptValue(std::move(items));
      if (!Consume(",")) return std::nullopt;
    }
  }

  // Checks the JSON grammar by hand before converting, because from_chars alone would also take
  // forms such as "inf" or "1.". After a leading 0 no more digits are read, so "01" leaves a "1"
  // that the caller refuses.
  std::optional<ScriptValue> ParseNumber() {
    const size_t start = pos_;
    bool whole = true;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return std::nullopt;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      whole = false;
      if (!Digits()) return std::nullopt;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      whole = false;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!Digits()) return std::nullopt;
    }
    // JSON numbers are a subset of what from_chars reads in its general format.
    double value = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ptr != last && read.ec != std::errc::result_out_of_range) return std::nullopt;
    // On this error from_chars leaves value as it was, so the result has to be worked out from the
    // text.
    if (read.ec == std::errc::result_out_of_range) {
      value = OutOfRange(text_.substr(start, pos_ - start));
    }
    // The spelling counts as well as the size: "3" becomes an int32, while "3.0" and "3e0" stay
    // doubles, as does 2147483648, one above the int32 range.
    if (whole && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      return ScriptValue(static_cast<int32_t>(value));
    }
    return ScriptValue(value);
  }

  // A number beyond a double's range, as strtod gives it: the infinity of its sign when
  // its magnitude is too large, a zero of its sign when it is too small.
  static double OutOfRange(std::string_view number) {
    const bool negative = number.starts_with('-');
    if (negative) number.remove_prefix(1);
    const size_t exponent_at = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view digits = number.substr(exponent_at + 1);
      // from_chars does not accept a leading "+".
      if (digits.starts_with('+')) digits.remove_prefix(1);
      // An exponent too long to read is far beyond any double either way.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec !=
          std::errc()) {
        exponent = digits.starts_with('-') ? -100000 : 100000;
      }
    }
    // The power of ten of the first significant digit.
    const size_t point = mantissa.find('.');
    const std::string_view whole_part = mantissa.substr(0, point);
    long long magnitude = 0;
    if (whole_part != "0") {
      magnitude = static_cast<long long>(whole_part.size()) - 1;
    } else if (point != std::string_view::npos) {
      const size_t first = mantissa.find_first_not_of('0', point + 1);
      // For "0.001" the point is at 1 and the first nonzero digit at 4, giving -3. A mantissa of
      // zeros gets a power far below any double.
      magnitude =
          first == std::string_view::npos ? -100000 : -static_cast<long long>(first - point);
    }
    // The sign of the sum is enough, since only numbers already known to be out of range get here:
    // "1e400" gives 0 + 400 and infinity, "0.001e-400" gives -3 - 400 and zero.
    const double result = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
  }

  bool Digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::optional<ScriptValue> ParseString() {
    ++pos_;  // opening quote
    std::u16string out;
    // Gathering bytes until an escape or the closing quote keeps a multi-byte character whole for
    // the conversion.
    std::string run;  // raw UTF-8 bytes not yet converted
    const auto flush = [&] {
      out += Utf8ToUtf16(run);
      run.clear();
    };
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        flush();
        return ScriptValue(std::move(out));
      }
      // Control characters must be escaped in JSON. Without the cast, bytes from 0x80 up would be
      // negative where char is signed and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        run.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char escape = text_[pos_++];
      char16_t unit = 0;
      switch (escape) {
        case '"':
          unit = u'"';
          break;
        case '\\':
          unit = u'\\';
          break;
        case '/':
          unit = u'/';
          break;
        case 'b':
          unit = u'\b';
          break;
        case 'f':
          unit = u'\f';
          break;
        case 'n':
          unit = u'\n';
          break;
        case 'r':
          unit = u'\r';
          break;
        case 't':
          unit = u'\t';
          break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(static_cast<unsigned char>(text_[pos_ + i]));
            if (digit < 0) return std::nullopt;
            code = code * 16 + digit;
          }
          pos_ += 4;
          // One escape gives one UTF-16 unit. Two escapes that form a surrogate pair join by
          // standing side by side in out, and a lone surrogate is kept as it is.
          unit = static_cast<char16_t>(code);
          break;
        }
        default:
          return std::nullopt;
      }
      // The bytes read before the escape must go out first, or the order of the text would change.
      flush();
      out.push_back(unit);
    }
    return std::nullopt;  // no closing quote
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// A lone surrogate's code unit in the bytes UTF-8 would give it (ED A0..BF xx), which no
// valid UTF-8 text holds: WriteJson finds it there and writes its escape instead.
void AppendLoneSurrogate(boost::json::string& out, char16_t unit) {
  // For 0xD83D the three bytes are ED A0 BD.
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

boost::json::value Typed(std::string_view type, boost::json::value value) {
  return boost::json::object{{"type", type}, {"value", std::move(value)}};
}

}  // namespace

// Empty or blank text gives nullopt, which differs from the text "null", which gives a Null value.
std::optional<ScriptValue> ParseJsonArgument(std::string_view text) {
  return ArgumentParser(text).ParseWhole();
}

boost::json::string JsonText(std::u16string_view text) {
  boost::json::string out;
  size_t run_start = 0;
  const auto flush = [&](size_t end) {
    if (end > run_start) out.append(Utf16ToUtf8(text.substr(run_start, end - run_start)));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    const bool pair =
        unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      // Steps over the low half so that the next round does not take it for a lone surrogate; the
      // pair stays in the run and is converted whole.
      ++i;
      continue;
    }
    flush(i);
    AppendLoneSurrogate(out, unit);
    run_start = i + 1;
  }
  flush(text.size());
  return out;
}

boost::json::value TypedJsonValue(const ScriptValue& value) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
      return boost::json::object{{"type", "empty"}};
    case ValueKind::kNull:
      return boost::json::object{{"type", "null"}};
    case ValueKind::kInt16:
      return Typed("int16", value.int16());
    case ValueKind::kInt32:
      return Typed("int32", value.int32());
    case ValueKind::kDouble:
      // JSON has no infinity or NaN.
      return Typed("double", std::isfinite(value.real()) ? boost::json::value(value.real())
                                                         : boost::json::value(nullptr));
    case ValueKind::kBool:
      return Typed("bool", value.boolean());
    case ValueKind::kDate:
      return Typed("date", boost::json::string(IsoDateText(value.date(), 'T')));
    case ValueKind::kText:
      return Typed("text", JsonText(value.text()));
    case ValueKind::kObject:
      // An object is described by its class name alone; its contents are not written.
      return boost::json::object{{"type", "object"},
                                 {"class", JsonText(value.object()->ClassName())}};
    case ValueKind::kArray: {
      boost::json::array items;
      for (const ScriptValue& item : value.array()) items.push_back(TypedJsonValue(item));
      return Typed("array", std::move(items));
    }
  }
  return boost::json::object{{"type", "empty"}};
}

std::string WriteJson(const boost::json::value& value) {
  const std::string written = boost::json::serialize(value);
  std::string out;
  out.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const auto byte = static_cast<unsigned char>(written[i]);
    // In valid UTF-8 the byte after ED is 80 to 9F. The mask picks out A0 to BF, so ordinary
    // characters that begin with ED pass through unchanged.
    const bool lone_surrogate = byte == 0xED && i + 2 < written.size() &&
                                (static_cast<unsigned char>(written[i + 1]) & 0xE0) == 0xA0;
    if (!lone_surrogate) {
      out.push_back(written[i]);
      continue;
    }
    // Undoes AppendLoneSurrogate: ED A0 BD gives 0xD000 | 0x800 | 0x3D, which is 0xD83D, written
    // as the escape with digits d83d.
    const unsigned unit = 0xD000 | ((static_cast<unsigned char>(written[i + 1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(written[i + 2]) & 0x3F);
    out += "\\u";
    AppendHex(out, unit, 4, HexCase::kLower);
    i += 2;
  }
  return out;
}

}  // namespace vantiquery
