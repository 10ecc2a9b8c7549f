/*
 * Pins down how JSON text becomes script values and how script values and UTF-16 text become JSON.
 * Parsed values are checked by writing them out again with their type, so one expected string
 * covers both the kind chosen and the value held. The remaining tests start from values or text
 * directly, covering kinds that no JSON literal produces and code units that have no UTF-8 form.
 */
#include "host/encoding/json.h"

#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cmath>
#include <limits>

namespace vantiquery {
namespace {

// Wraps the value with its type name before writing, so an int32 12 and a double 12 would give
// different strings.
std::string Written(const ScriptValue& value) { return WriteJson(TypedJsonValue(value)); }

TEST(JsonArgumentTest, ReadsTheValueKinds) {
  // A number without fraction or exponent is an int32 while it fits: -2147483648 does, 2147483648
  // is one past the maximum and becomes a double. An exponent makes a double even of a whole
  // number, as with 1e2.
  const struct {
    std::string text;
    std::string as_json;  // what is written for the parsed value, "" when not JSON
  } cases[] = {
      {"12", R"({"type":"int32","value":12})"},
      {"-2147483648", R"({"type":"int32","value":-2147483648})"},
      {"2147483648", R"({"type":"double","value":2.147483648E9})"},
      {"1.5", R"({"type":"double","value":1.5E0})"},
      {"1e2", R"({"type":"double","value":1E2})"},
      {"-0.25e-1", R"({"type":"double","value":-2.5E-2})"},
      {"true", R"({"type":"bool","value":true})"},
      {"null", R"({"type":"null"})"},
      {"\"a\\u4e2d\\\"\"", R"({"type":"text","value":"a中\""})"},
      {"\"\\ud800x\"", R"({"type":"text","value":"\ud800x"})"},
      {"[1, \"x\", [null]]",
       R"({"type":"array","value":[{"type":"int32","value":1},{"type":"text","value":"x"},)"
       R"({"type":"array","value":[{"type":"null"}]}]})"},
      // Beyond a double: as strtod gives it, infinite (JSON writes no infinity) or zero.
      {"1e999", R"({"type":"double","value":null})"},
      {"-123456789012345678901234567890e300", R"({"type":"double","value":null})"},
      {"1e-999", R"({"type":"double","value":0E0})"},
      {"abc", ""},
      {"01", ""},
      {"1 2", ""},
      {"1.", ""},
      {"{\"a\": 1}", ""},
      {"\"open", ""},
      {"[1,]", ""},
      {"", ""},
      {"<a>x</a>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ScriptValue> value = ParseJsonArgument(c.text);
    // An empty expectation can't be confused with a parsed empty string, which would still be
    // written as an object with a type.
    if (c.as_json.empty()) {
      EXPECT_FALSE(value.has_value());
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(Written(*value), c.as_json);
    }
  }
  // The written form is null for either infinity, so the sign can only be checked on the value
  // itself.
  const std::optional<ScriptValue> huge = ParseJsonArgument("-1e400");
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->real(), -std::numeric_limits<double>::infinity());
}

TEST(JsonValueTest, WritesEveryKind) {
  EXPECT_EQ(Written(ScriptValue()), R"({"type":"empty"})");
  EXPECT_EQ(Written(ScriptValue(int16_t{-3})), R"({"type":"int16","value":-3})");
  EXPECT_EQ(Written(ScriptValue(DateTime{SerialFromCivil({2026, 12, 16, 13, 5, 9})})),
            R"({"type":"date","value":"2026-12-16T13:05:09"})");
  // NaN has no JSON form either; the type still says double, with null as the value.
  EXPECT_EQ(Written(ScriptValue(std::nan(""))), R"({"type":"double","value":null})");
}

TEST(JsonTextTest, EscapesWhatJsonMustAndKeepsLoneSurrogates) {
  const struct {
    std::u16string text;
    std::string written;
  } cases[] = {
      {u"tab\tquote\"back\\\x01", R"("tab\tquote\"back\\\u0001")"},
      {std::u16string(1, 0xDC00), R"("\udc00")"},
      {u"a" + std::u16string(1, 0xD800) + u"b" + std::u16string(1, 0xDFFF), R"("a\ud800b\udfff")"},
      {std::u16string{0xDC00, 0xD800}, R"("\udc00\ud800")"},  // in the wrong order: two lone
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {u"中文", "\"\xE4\xB8\xAD\xE6\x96\x87\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(WriteJson(JsonText(c.text)), c.written);
  }
  // JsonText also has to work as a member of a larger value: the escape must survive when the
  // writer reaches the string inside an object, beside ordinary numbers.
  EXPECT_EQ(WriteJson(boost::json::object{{"k", JsonText(std::u16string(1, 0xDBFF))},
                                          {"n", boost::json::array{1, 2}}}),
            R"({"k":"\udbff","n":[1,2]})");
}

}  // namespace
}  // namespace vantiquery
