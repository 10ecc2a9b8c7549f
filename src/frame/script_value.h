// ScriptValue: the loosely typed value that every public method takes and returns.
//
// A tagged value holding one of: empty, null, 16-bit integer, 32-bit integer, double,
// date-and-time, boolean (true is -1 as a number), text (UTF-16 code units), a reference
// to a ScriptObject, or an array of ScriptValues. Arrays are values: copying a
// ScriptValue copies its array. Conversions and comparisons follow the rules the
// methods rely on and raise ScriptError with the classic numbers: 13 (type mismatch),
// 94 (invalid use of null), 6 (overflow).
//
// Thread-safety: a value type; distinct values may be used from distinct threads.

#ifndef VANTIQUERY_FRAME_SCRIPT_VALUE_H_
#define VANTIQUERY_FRAME_SCRIPT_VALUE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/frame/script_object.h"

namespace vantiquery {

enum class ValueKind {
  kEmpty,
  kNull,
  kInt16,
  kInt32,
  kDouble,
  kDate,
  kBool,
  kText,
  kObject,
  kArray
};

// "empty", "null", "int16", "int32", "double", "date", "bool", "text", "object", "array".
std::string_view KindName(ValueKind kind);

// A date and time as a day count from 1899-12-30 00:00:00; the fraction is the time of
// day. Dates before that day are negative, with the fraction still counting forward
// (the classic representation, kept so stored values and arithmetic agree).
struct DateTime {
  double serial = 0;
};

// Civil date-time fields, local time of the server.
struct CivilTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

// Serial day count of a civil time; civil time of a serial, rounded to the second.
double SerialFromCivil(const CivilTime& civil);
CivilTime CivilFromSerial(double serial);

// "YYYY-MM-DD HH:MM:SS" (with `separator` between date and time), the form stores and
// reports exchange dates in.
std::string IsoDateText(DateTime date, char separator = ' ');

// Where a failed conversion reports itself; a method call that meets one reports the
// method instead.
inline constexpr std::string_view kValueConversionWhere = "ScriptValue";

class ScriptValue;
using ScriptArray = std::vector<ScriptValue>;

class ScriptValue {
 public:
  ScriptValue() = default;  // empty
  ScriptValue(int16_t value) : storage_(value) {}
  ScriptValue(int32_t value) : storage_(value) {}
  ScriptValue(double value) : storage_(value) {}
  ScriptValue(bool value) : storage_(value) {}
  ScriptValue(DateTime value) : storage_(value) {}
  ScriptValue(std::u16string value) : storage_(std::move(value)) {}
  ScriptValue(std::u16string_view value) : storage_(std::u16string(value)) {}
  ScriptValue(const char16_t* value) : storage_(std::u16string(value)) {}
  ScriptValue(std::shared_ptr<ScriptObject> object) : storage_(std::move(object)) {}
  ScriptValue(ScriptArray array);

  ScriptValue(const ScriptValue& other);
  ScriptValue& operator=(const ScriptValue& other);
  ScriptValue(ScriptValue&&) noexcept = default;
  ScriptValue& operator=(ScriptValue&&) noexcept = default;
  ~ScriptValue();

  static ScriptValue Null();

  ValueKind kind() const { return static_cast<ValueKind>(storage_.index()); }
  bool is_empty() const { return kind() == ValueKind::kEmpty; }
  bool is_null() const { return kind() == ValueKind::kNull; }
  bool is_text() const { return kind() == ValueKind::kText; }
  bool is_array() const { return kind() == ValueKind::kArray; }
  bool is_object() const { return kind() == ValueKind::kObject; }
  // Integers, double, date and boolean: the kinds that compare as numbers.
  bool is_numeric() const;
  // Empty, or text of length 0: what the methods test as "empty text".
  bool is_empty_text() const;

  // Typed access. REQUIRES: the value is of that kind.
  const std::u16string& text() const { return std::get<std::u16string>(storage_); }
  int16_t int16() const { return std::get<int16_t>(storage_); }
  int32_t int32() const { return std::get<int32_t>(storage_); }
  double real() const { return std::get<double>(storage_); }
  bool boolean() const { return std::get<bool>(storage_); }
  DateTime date() const { return std::get<DateTime>(storage_); }
  const std::shared_ptr<ScriptObject>& object() const {
    return std::get<std::shared_ptr<ScriptObject>>(storage_);
  }
  const ScriptArray& array() const;
  ScriptArray& array();

  // Conversions. Each throws ScriptError 94 for null and 13 where no conversion exists.
  //
  // ToText: the value joined to text. Numbers in decimal (doubles with up to 15
  // significant digits), dates in the server's regional form ("2026/12/16 13:05:09"),
  // booleans "True"/"False", empty "". Objects and arrays fail with 13.
  std::u16string ToText() const;
  // ToDouble: numbers as they are, booleans -1/0, dates their serial, empty 0, text that
  // reads as a number its value; other text fails with 13.
  double ToDouble() const;
  // ToInt32: ToDouble rounded half to even; outside 32 bits fails with 6 (overflow).
  int32_t ToInt32() const;
  // ToDate: dates as they are, numbers as serials, text in "YYYY-MM-DD[ HH:MM[:SS]]" or
  // "YYYY/M/D[ H:MM[:SS]]" form; anything else fails with 13.
  DateTime ToDate() const;
  // ToBool: numbers are true when not 0, text "True"/"False" or a number; else 13.
  bool ToBool() const;

 private:
  struct EmptyTag {};
  struct NullTag {};
  struct ArrayBox {
    std::unique_ptr<ScriptArray> items;
  };
  using Storage = std::variant<EmptyTag, NullTag, int16_t, int32_t, double, DateTime, bool,
                               std::u16string, std::shared_ptr<ScriptObject>, ArrayBox>;
  Storage storage_;
};

// Compares as the methods do: -1, 0 or 1. When either side is a number (or a boolean or
// a date) both compare as numbers, and text that is not a number fails with 13; two
// texts compare code unit by code unit, case-sensitive; empty equals 0 and "". Null on
// either side fails with 94; objects and arrays fail with 13.
int Compare(const ScriptValue& a, const ScriptValue& b);

inline bool ScriptEquals(const ScriptValue& a, const ScriptValue& b) { return Compare(a, b) == 0; }

inline constexpr double kSecondsPerDay = 86400;

// The date `days` days (fractions allowed; negative: after) before `date`, counted on the
// time line: a serial before day 0 counts its fraction forwards, as dates do.
DateTime DaysBefore(DateTime date, double days);

// DaysBefore for two values. Throws as ToDate() and ToDouble() do.
ScriptValue SubtractDays(const ScriptValue& date, const ScriptValue& days);

// Reads text as a number the way the comparisons do: optional surrounding white space, an
// optional sign, digits with an optional decimal point and exponent, or &H/&O forms.
// Returns nothing when the text is not a number.
std::optional<double> ParseNumber(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SCRIPT_VALUE_H_
