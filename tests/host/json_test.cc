#include "host/json.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(JsonArgumentTest, ReadsTheValueKinds) {
  const struct {
    std::string text;
    std::string as_json;  // what JsonValue writes for the parsed value, "" when not JSON
  } cases[] = {
      {"12", R"({"type": "int32", "value": 12})"},
      {"-2147483648", R"({"type": "int32", "value": -2147483648})"},
      {"2147483648", R"({"type": "double", "value": 2147483648})"},
      {"1.5", R"({"type": "double", "value": 1.5})"},
      {"1e2", R"({"type": "double", "value": 100})"},
      {"true", R"({"type": "bool", "value": true})"},
      {"null", R"({"type": "null"})"},
      {"\"a\\u4e2d\\\"\"", R"({"type": "text", "value": "a中\""})"},
      {"[1, \"x\", [null]]",
       R"({"type": "array", "value": [{"type": "int32", "value": 1}, {"type": "text", "value": "x"}, {"type": "array", "value": [{"type": "null"}]}]})"},
      {"abc", ""},
      {"01", ""},
      {"1 2", ""},
      {"{\"a\": 1}", ""},
      {"\"open", ""},
      {"[1,]", ""},
      {"", ""},
      {"<a>x</a>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ScriptValue> value = ParseJsonArgument(c.text);
    if (c.as_json.empty()) {
      EXPECT_FALSE(value.has_value());
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(JsonValue(*value), c.as_json);
    }
  }
}

TEST(JsonValueTest, WritesEveryKind) {
  EXPECT_EQ(JsonValue(ScriptValue()), R"({"type": "empty"})");
  EXPECT_EQ(JsonValue(ScriptValue(int16_t{-3})), R"({"type": "int16", "value": -3})");
  EXPECT_EQ(JsonValue(ScriptValue(DateTime{SerialFromCivil({2026, 12, 16, 13, 5, 9})})),
            R"({"type": "date", "value": "2026-12-16T13:05:09"})");
  EXPECT_EQ(JsonString(u"tab\tquote\"back\\\x01"), R"("tab\tquote\"back\\\u0001")");
  EXPECT_EQ(JsonString(std::u16string(1, 0xDC00)), R"("\udc00")");
  EXPECT_EQ(JsonString(u"\U0001F600"), "\"\xF0\x9F\x98\x80\"");
}

}  // namespace
}  // namespace vantiquery
