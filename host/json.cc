/*
 * Turns JSON text into script values and script values back into JSON text. Reading is a recursive
 * descent over one string view: the first character selects the form, every step moves one shared
 * position forward, and a refusal at any depth travels up as an empty optional, so no partial
 * value comes out. Writing builds the text recursively, with each value wrapped in an object that
 * names its type. The two directions are not mirror images: the reader refuses the typed objects
 * the writer produces.
 */
#include "host/json.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Reads one text, once. pos_ only moves forward and never passes the end of text_, which substr
// needs, as it throws for a start beyond the end.
class ArgumentParser {
 public:
  explicit ArgumentParser(std::string_view text) : text_(text) {}

  // Space may surround the value, but any other leftover refuses the text: "1 2" stops at position
  // 2 of 3.
  std::optional<ScriptValue> ParseWhole() {
    std::optional<ScriptValue> value = ParseValue(0);
    SkipSpace();
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Bounds the recursion, so that deep nesting is refused instead of exhausting the stack. The
  // outermost value has depth 0, so a number may sit inside 64 arrays but not inside 65.
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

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

  // A closing bracket is looked for only after the opening one and after an item, so "[]" is an
  // empty array while "[1,]" fails: after the comma ParseValue meets ']' and refuses.
  std::optional<ScriptValue> ParseArray(int depth) {
    ++pos_;  // '['
    ScriptArray items;
    SkipSpace();
    if (Consume("]")) return ScriptValue(std::move(items));
    while (true) {
      std::optional<ScriptValue> item = ParseValue(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      SkipSpace();
      if (Consume("]")) return ScriptValue(std::move(items));
      if (!Consume(",")) return std::nullopt;
    }
  }

  // Checks the grammar by hand before converting, because strtod alone would also take forms such
  // as "0x10" or "-inf".
  std::optional<ScriptValue> ParseNumber() {
    const size_t start = pos_;
    bool whole = true;
    if (text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: in "012" the number ends after the 0, and ParseWhole then
    // refuses the leftover "12".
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
    const std::string number(text_.substr(start, pos_ - start));
    const double value = std::strtod(number.c_str(), nullptr);
    // Only a number written without fraction or exponent can become an int32: "7" does, while
    // "7.0", "7e0" and 2147483648, one above the range, stay doubles.
    if (whole && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      return ScriptValue(static_cast<int32_t>(value));
    }
    return ScriptValue(value);
  }

  bool Digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Plain bytes gather in run and are converted together, since a character of several UTF-8 bytes
  // cannot be converted byte by byte. Escapes go straight to out as UTF-16 units.
  std::optional<ScriptValue> ParseString() {
    ++pos_;  // opening quote
    std::u16string out;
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
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
      // and be refused as a control character.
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
            const int digit = HexDigit(text_[pos_ + i]);
            if (digit < 0) return std::nullopt;
            code = code * 16 + digit;
          }
          pos_ += 4;
          unit = static_cast<char16_t>(code);
          break;
        }
        default:
          return std::nullopt;
      }
      // The bytes before the escape have to reach out first, or the text would change order.
      flush();
      out.push_back(unit);
    }
    return std::nullopt;  // no closing quote
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Seventeen significant digits read back as the same double, at the price of forms such as
// 0.10000000000000001 for 0.1. JSON has no infinity or NaN, so these become null.
std::string NumberText(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The value must already be JSON, as it is inserted unchanged.
std::string Typed(std::string_view type, const std::string& value) {
  return "{\"type\": \"" + std::string(type) + "\", \"value\": " + value + "}";
}

}  // namespace

std::optional<ScriptValue> ParseJsonArgument(std::string_view text) {
  return ArgumentParser(text).ParseWhole();
}

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char escape[8];
    if (unit == u'"') {
      out += "\\\"";
    } else if (unit == u'\\') {
      out += "\\\\";
    } else if (unit == u'\n') {
      out += "\\n";
    } else if (unit == u'\r') {
      out += "\\r";
    } else if (unit == u'\t') {
      out += "\\t";
    } else if (unit < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // The halves have no UTF-8 form of their own, so both go to the converter together. The
      // extra step keeps the loop from meeting the low half again as a lone surrogate.
      out += Utf16ToUtf8(text.substr(i, 2));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    } else {
      out += Utf16ToUtf8(text.substr(i, 1));
    }
  }
  out += '"';
  return out;
}

std::string JsonValue(const ScriptValue& value) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
      return "{\"type\": \"empty\"}";
    case ValueKind::kNull:
      return "{\"type\": \"null\"}";
    case ValueKind::kInt16:
      return Typed("int16", std::to_string(value.int16()));
    case ValueKind::kInt32:
      return Typed("int32", std::to_string(value.int32()));
    case ValueKind::kDouble:
      return Typed("double", NumberText(value.real()));
    case ValueKind::kBool:
      return Typed("bool", value.boolean() ? "true" : "false");
    case ValueKind::kDate:
      return Typed("date", "\"" + IsoDateText(value.date(), 'T') + "\"");
    case ValueKind::kText:
      return Typed("text", JsonString(value.text()));
    case ValueKind::kObject:
      return "{\"type\": \"object\", \"class\": " + JsonString(value.object()->ClassName()) + "}";
    case ValueKind::kArray: {
      std::string items = "[";
      for (size_t i = 0; i < value.array().size(); ++i) {
        if (i > 0) items += ", ";
        items += JsonValue(value.array()[i]);
      }
      return Typed("array", items + "]");
    }
  }
  return "{\"type\": \"empty\"}";
}

std::string JsonString(std::string_view utf8) { return JsonString(Utf8ToUtf16(utf8)); }

}  // namespace vantiquery
