#include "src/frame/script_value.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "src/frame/hex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::string_view kWhere = kValueConversionWhere;

// Days from 0001-01-01 to a civil date, proleptic Gregorian (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1 as year 399 of it.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February 11. The formula gives the days before a month: for April, (153 *
  // 1 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

// Inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing. Day 1460 is the last day of year 3: (1460
  // - 1) / 365 is 3, where a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long year = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(year + (month <= 2));
  *m = static_cast<int>(month);
  *d = static_cast<int>(day);
}

// Negative (-25569), since the epoch lies before 1970. Subtracting it turns days since 1970 into
// serials; adding it turns them back.
const long long kSerialEpochDays = DaysFromCivil(1899, 12, 30);

// Serial day count <-> seconds on a continuous time line. Serials before the epoch keep
// a forward-counting fraction: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
double SerialToLinearDays(double serial) {
  if (serial >= 0) return serial;
  // For -1.25 the day is -1 and the remainder -0.25 is flipped to count forward, giving -0.75.
  const double whole = std::ceil(serial);
  return whole - (serial - whole);
}

double LinearDaysToSerial(double days) {
  if (days >= 0) return days;
  // The reverse: -0.75 lies in day -1, a quarter day after its start, and becomes -1.25.
  const double whole = std::floor(days);
  return whole - (days - whole);
}

// Text made of ASCII characters only (number forms), widened to UTF-16.
std::u16string WidenAscii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. From 1E+15
// upward the exponent form appears.
std::string DoubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return buffer;
}

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Being noreturn, this and ThrowMismatch can end a switch case with no break or return after them.
[[noreturn]] void ThrowNull(std::string_view what) {
  throw MakeError(kInvalidUseOfNull, kWhere, what);
}

[[noreturn]] void ThrowMismatch(std::string_view what) {
  throw MakeError(kTypeMismatch, kWhere, what);
}

std::string Quoted(const std::u16string& text) {
  // Cut to 60 code units before conversion, so long input cannot swell an error message.
  std::string utf8 = Utf16ToUtf8(text.size() > 60 ? text.substr(0, 60) : text);
  return "'" + utf8 + (text.size() > 60 ? "...'" : "'");
}

}  // namespace

// kind() casts the variant's index, so ValueKind must list its kinds in the same order as Storage.
std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kEmpty:
      return "empty";
    case ValueKind::kNull:
      return "null";
    case ValueKind::kInt16:
      return "int16";
    case ValueKind::kInt32:
      return "int32";
    case ValueKind::kDouble:
      return "double";
    case ValueKind::kDate:
      return "date";
    case ValueKind::kBool:
      return "bool";
    case ValueKind::kText:
      return "text";
    case ValueKind::kObject:
      return "object";
    case ValueKind::kArray:
      return "array";
  }
  return "unknown";
}

double SerialFromCivil(const CivilTime& civil) {
  const long long days = DaysFromCivil(civil.year, static_cast<unsigned>(civil.month),
                                       static_cast<unsigned>(civil.day)) -
                         kSerialEpochDays;
  const double seconds = civil.hour * 3600.0 + civil.minute * 60.0 + civil.second;
  // Day and time are added on the linear line first: 1899-12-29 06:00 is -1 + 0.25 = -0.75, stored
  // as -1.25.
  return LinearDaysToSerial(static_cast<double>(days) + seconds / 86400.0);
}

CivilTime CivilFromSerial(double serial) {
  const double linear = SerialToLinearDays(serial);
  // Rounding the whole moment to seconds before splitting it lets a carry run through minutes,
  // hours and days; 12:59:59.9 becomes 13:00:00, not a 60th second.
  const long long total_seconds = std::llround(linear * 86400.0);
  long long days = total_seconds / 86400;
  long long seconds = total_seconds % 86400;
  // The remainder takes the sign of the total. Linear -0.75 is -64800 seconds, which becomes 21600
  // seconds (06:00) of day -1.
  if (seconds < 0) {
    seconds += 86400;
    days -= 1;
  }
  CivilTime civil;
  CivilFromDays(days + kSerialEpochDays, &civil.year, &civil.month, &civil.day);
  civil.hour = static_cast<int>(seconds / 3600);
  civil.minute = static_cast<int>(seconds / 60 % 60);
  civil.second = static_cast<int>(seconds % 60);
  return civil;
}

std::string IsoDateText(DateTime date, char separator) {
  const CivilTime c = CivilFromSerial(date.serial);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", c.year, c.month, c.day,
                separator, c.hour, c.minute, c.second);
  return buffer;
}

ScriptValue::ScriptValue(ScriptArray array)
    : storage_(ArrayBox{std::make_unique<ScriptArray>(std::move(array))}) {}

// Starts out empty through the default member state and then shares the assignment's copying
// rules.
ScriptValue::ScriptValue(const ScriptValue& other) { *this = other; }

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
  if (this == &other) return *this;
  if (const auto* box = std::get_if<ArrayBox>(&other.storage_)) {
    // The box holds a unique_ptr and cannot be copied by itself. Copying the vector copies each
    // element through ScriptValue, so nested arrays are duplicated too.
    storage_ = ArrayBox{std::make_unique<ScriptArray>(*box->items)};
  } else {
    std::visit(
        [this](const auto& held) {
          using T = std::decay_t<decltype(held)>;
          // Arrays were handled above; the test is at compile time because assigning a const
          // ArrayBox would not compile. Objects are copied as shared pointers, so both values
          // refer to one object.
          if constexpr (!std::is_same_v<T, ArrayBox>) storage_ = held;
        },
        other.storage_);
  }
  return *this;
}

ScriptValue::~ScriptValue() = default;

ScriptValue ScriptValue::Null() {
  ScriptValue value;
  value.storage_ = NullTag{};
  return value;
}

bool ScriptValue::is_numeric() const {
  switch (kind()) {
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kDouble:
    case ValueKind::kDate:
    case ValueKind::kBool:
      return true;
    default:
      return false;
  }
}

bool ScriptValue::is_empty_text() const { return is_empty() || (is_text() && text().empty()); }

// A value whose array was moved out still reports kArray but has no items; assign to it before
// calling this.
const ScriptArray& ScriptValue::array() const { return *std::get<ArrayBox>(storage_).items; }
ScriptArray& ScriptValue::array() { return *std::get<ArrayBox>(storage_).items; }

std::u16string ScriptValue::ToText() const {
  switch (kind()) {
    case ValueKind::kEmpty:
      return u"";
    case ValueKind::kNull:
      ThrowNull("a null value used as text");
    case ValueKind::kInt16:
      return DecimalText(int16());
    case ValueKind::kInt32:
      return DecimalText(int32());
    case ValueKind::kDouble:
      return WidenAscii(DoubleText(real()));
    case ValueKind::kBool:
      return boolean() ? u"True" : u"False";
    case ValueKind::kText:
      return text();
    case ValueKind::kDate: {
      const double serial = date().serial;
      const CivilTime c = CivilFromSerial(serial);
      char buffer[48];
      const bool has_time = c.hour != 0 || c.minute != 0 || c.second != 0;
      // A time within day 0 is shown without a date: 0.25 gives "6:00:00". Serial 0 has no time,
      // so it prints "1899/12/30" rather than nothing.
      const bool has_date = std::trunc(serial) != 0 || !has_time;
      std::string out;
      if (has_date) {
        std::snprintf(buffer, sizeof buffer, "%d/%d/%d", c.year, c.month, c.day);
        out = buffer;
      }
      if (has_time) {
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", c.hour, c.minute, c.second);
        if (!out.empty()) out += ' ';
        out += buffer;
      }
      return WidenAscii(out);
    }
    case ValueKind::kObject:
      ThrowMismatch("an object used as text");
    case ValueKind::kArray:
      ThrowMismatch("an array used as text");
  }
  ThrowMismatch("unknown value");
}

double ScriptValue::ToDouble() const {
  switch (kind()) {
    case ValueKind::kEmpty:
      return 0;
    case ValueKind::kNull:
      ThrowNull("a null value used as a number");
    case ValueKind::kInt16:
      return int16();
    case ValueKind::kInt32:
      return int32();
    case ValueKind::kDouble:
      return real();
    case ValueKind::kBool:
      return boolean() ? -1 : 0;
    case ValueKind::kDate:
      return date().serial;
    case ValueKind::kText: {
      // Text of length 0 is not a number and fails, unlike an empty value, which counts as 0.
      if (auto number = ParseNumber(text())) return *number;
      ThrowMismatch("text " + Quoted(text()) + " is not a number");
    }
    case ValueKind::kObject:
      ThrowMismatch("an object used as a number");
    case ValueKind::kArray:
      ThrowMismatch("an array used as a number");
  }
  ThrowMismatch("unknown value");
}

int32_t ScriptValue::ToInt32() const {
  if (kind() == ValueKind::kInt32) return int32();
  if (kind() == ValueKind::kInt16) return int16();
  // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double value = std::nearbyint(ToDouble());  // rounds half to even by default
  // Written as a negated range so that NaN, which fails both comparisons, is refused before the
  // cast, whose result would be undefined.
  if (!(value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max())) {
    throw MakeError(kOverflow, kWhere, Utf16ToUtf8(ToText()) + " does not fit in 32 bits");
  }
  return static_cast<int32_t>(value);
}

DateTime ScriptValue::ToDate() const {
  if (kind() == ValueKind::kDate) return date();
  if (kind() == ValueKind::kText) {
    const std::string utf8 = Utf16ToUtf8(text());
    CivilTime c{};
    char sep1 = 0, sep2 = 0;
    int consumed = 0;
    // %n is not counted in the result, so 5 means three numbers and two separators; it records
    // where the date ended. Both separators must agree, so "2026-12/16" fails.
    if (std::sscanf(utf8.c_str(), " %d%c%d%c%d%n", &c.year, &sep1, &c.month, &sep2, &c.day,
                    &consumed) == 5 &&
        sep1 == sep2 && (sep1 == '-' || sep1 == '/')) {
      const char* rest = utf8.c_str() + consumed;
      int used = 0;
      // The skipped blank or T is not counted either. When the time does not match, rest stays put
      // and the end check below refuses what is left, as in "2026-12-16 13".
      if (std::sscanf(rest, "%*[ T]%d:%d%n", &c.hour, &c.minute, &used) == 2) {
        rest += used;
        if (std::sscanf(rest, ":%d%n", &c.second, &used) == 1) rest += used;
      }
      while (*rest == ' ') ++rest;
      if (*rest == '\0' && c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 &&
          c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 &&
          c.second < 60) {
        return DateTime{SerialFromCivil(c)};
      }
    }
    ThrowMismatch("text " + Quoted(text()) + " is not a date");
  }
  // Other kinds are read as serials: empty gives day 0, 1899-12-30. Numeric text does not get
  // here, so "45000" is refused as a date.
  return DateTime{ToDouble()};
}

bool ScriptValue::ToBool() const {
  if (kind() == ValueKind::kBool) return boolean();
  if (kind() == ValueKind::kText) {
    if (EqualsIgnoringAsciiCase(text(), u"True")) return true;
    if (EqualsIgnoringAsciiCase(text(), u"False")) return false;
  }
  // Text other than the two words must read as a number: "0" is false, "2" is true and "yes" fails
  // with 13.
  return ToDouble() != 0;
}

std::optional<double> ParseNumber(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsWhite(text[begin])) ++begin;
  while (end > begin && IsWhite(text[end - 1])) --end;
  if (begin == end) return std::nullopt;
  std::string ascii;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(text[i]));
  }
  if (ascii.size() > 2 && ascii[0] == '&' &&
      (ascii[1] == 'H' || ascii[1] == 'h' || ascii[1] == 'O' || ascii[1] == 'o')) {
    const int base = (ascii[1] == 'H' || ascii[1] == 'h') ? 16 : 8;
    long long value = 0;
    for (size_t i = 2; i < ascii.size(); ++i) {
      const char c = ascii[i];
      const int digit = HexValue(static_cast<unsigned char>(c));
      if (digit < 0 || digit >= base || value > (1LL << 40)) return std::nullopt;
      value = value * base + digit;
    }
    return static_cast<double>(value);
  }
  // sign? digits [. digits] [e sign? digits] -- at least one digit in the mantissa.
  size_t i = 0;
  if (ascii[i] == '+' || ascii[i] == '-') ++i;
  size_t digits = 0;
  while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != ascii.size()) return std::nullopt;
  return std::strtod(ascii.c_str(), nullptr);
}

int Compare(const ScriptValue& a, const ScriptValue& b) {
  // Null is tested first, so null against an array raises 94, not 13.
  if (a.is_null() || b.is_null()) ThrowNull("a null value in a comparison");
  if (a.is_object() || b.is_object()) ThrowMismatch("an object in a comparison");
  if (a.is_array() || b.is_array()) ThrowMismatch("an array in a comparison");
  // One numeric side decides for both: text "10" against the number 9 gives 1, while the texts
  // "10" and "9" give -1, because '1' sorts before '9'.
  if (a.is_numeric() || b.is_numeric()) {
    const double x = a.ToDouble();
    const double y = b.ToDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Both are text or empty.
  const std::u16string_view x = a.is_text() ? std::u16string_view(a.text()) : u"";
  const std::u16string_view y = b.is_text() ? std::u16string_view(b.text()) : u"";
  const int order = x.compare(y);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

DateTime DaysBefore(DateTime date, double days) {
  return DateTime{LinearDaysToSerial(SerialToLinearDays(date.serial) - days)};
}

ScriptValue SubtractDays(const ScriptValue& date, const ScriptValue& days) {
  const DateTime from = date.ToDate();
  return ScriptValue(DaysBefore(from, days.ToDouble()));
}

}  // namespace vantiquery
