/*
 * Pins down how a script value converts to text, numbers and dates, how two values compare, and
 * how days are subtracted from a date. The rules are those of a Basic-like script language: Empty
 * acts as zero or as empty text, True is -1, and Null is an error wherever a real value is needed.
 * Failed conversions throw a ScriptError with a specific code, except in ParseNumber, which
 * returns nullopt.
 */
#include "src/frame/script_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

// Builds a date value from calendar fields; with the time left out it is midnight.
ScriptValue Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return ScriptValue(DateTime{SerialFromCivil({y, mo, d, h, mi, s})});
}

// Two results are easy to break. The double sum 0.1 + 0.2 is slightly more than 0.3 and must be
// rounded when written, and a date at midnight is written without its time.
TEST(ScriptValueTest, JoinsAsText) {
  const struct {
    ScriptValue value;
    std::u16string text;
  } cases[] = {
      {ScriptValue(), u""},
      {ScriptValue(int16_t{-12}), u"-12"},
      {ScriptValue(int32_t{2147483647}), u"2147483647"},
      {ScriptValue(1.5), u"1.5"},
      {ScriptValue(-0.25), u"-0.25"},
      {ScriptValue(3.0), u"3"},
      {ScriptValue(0.1 + 0.2), u"0.3"},
      {ScriptValue(1e20), u"1E+20"},
      {ScriptValue(true), u"True"},
      {ScriptValue(false), u"False"},
      {ScriptValue(u"中文"), u"中文"},
      {Date(2026, 12, 16, 13, 5, 9), u"2026/12/16 13:05:09"},
      {Date(2026, 1, 2), u"2026/1/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.value.kind())));
    EXPECT_EQ(c.value.ToText(), c.text);
  }
}

TEST(ScriptValueTest, TextOfNullObjectOrArrayFails) {
  EXPECT_THAT([] { ScriptValue::Null().ToText(); }, ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_THAT([] { ScriptValue(ScriptArray{ScriptValue(1)}).ToText(); },
              ThrowsScriptError(kTypeMismatch));
}

// The whole text must be a number, apart from blanks around it: "12abc" and the unfinished "1e"
// give nullopt, not 12 or 1. Hex and octal take the prefixes &H and &O, so &H1F is 31 and &O17 is
// 15, while "0x10" is refused.
TEST(ScriptValueTest, ReadsTextAsNumber) {
  const struct {
    std::u16string text;
    std::optional<double> number;
  } cases[] = {
      {u"12", 12},    {u" 12 ", 12}, {u"-3.5", -3.5}, {u"+7", 7},    {u"1e3", 1000},
      {u".5", 0.5},   {u"&H1F", 31}, {u"&O17", 15},   {u"", {}},     {u"abc", {}},
      {u"12abc", {}}, {u"1e", {}},   {u"-", {}},      {u"１２", {}}, {u"0x10", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(ParseNumber(c.text), c.number);
  }
}

TEST(ScriptValueTest, ToInt32RoundsHalfToEvenAndChecksRange) {
  // 2.5 and 3.5 are both halfway cases and go to the even neighbour, 2 and 4; rounding half up
  // would give 3 for the first.
  EXPECT_EQ(ScriptValue(2.5).ToInt32(), 2);
  EXPECT_EQ(ScriptValue(3.5).ToInt32(), 4);
  EXPECT_EQ(ScriptValue(u"-7").ToInt32(), -7);
  EXPECT_EQ(ScriptValue(true).ToInt32(), -1);
  EXPECT_EQ(ScriptValue().ToInt32(), 0);
  // 3e9 is above 2147483647, the largest 32-bit value, and must fail instead of wrapping around.
  EXPECT_THAT([] { ScriptValue(3e9).ToInt32(); }, ThrowsScriptError(kOverflow));
  EXPECT_THAT([] { ScriptValue(u"seven").ToInt32(); }, ThrowsScriptError(kTypeMismatch));
  EXPECT_THAT([] { ScriptValue::Null().ToInt32(); }, ThrowsScriptError(kInvalidUseOfNull));
}

TEST(ScriptValueTest, ComparesNumbersTextAndEmpty) {
  const struct {
    ScriptValue a, b;
    int order;
  } cases[] = {
      {ScriptValue(1), ScriptValue(2.5), -1},
      {ScriptValue(int16_t{3}), ScriptValue(3.0), 0},
      {ScriptValue(), ScriptValue(0), 0},
      {ScriptValue(), ScriptValue(u""), 0},
      {ScriptValue(), ScriptValue(-1), 1},
      {ScriptValue(u"10"), ScriptValue(9), 1},      // a number on one side: compared as numbers
      {ScriptValue(u"10"), ScriptValue(u"9"), -1},  // two texts: unit by unit
      {ScriptValue(u"a"), ScriptValue(u"B"), 1},    // case-sensitive
      {ScriptValue(u"ab"), ScriptValue(u"abc"), -1},
      {ScriptValue(true), ScriptValue(-1), 0},
      {Date(2026, 1, 1), Date(2026, 1, 2), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.a.kind())) + " vs " + std::string(KindName(c.b.kind())));
    EXPECT_EQ(Compare(c.a, c.b), c.order);
    // Swapping the sides must negate the order, which also runs the mixed-kind cases with the
    // kinds the other way round.
    EXPECT_EQ(Compare(c.b, c.a), -c.order);
  }
}

TEST(ScriptValueTest, ComparisonFailures) {
  // A number on one side forces a numeric comparison, so text that is no number fails here,
  // whereas two texts would simply be ordered.
  EXPECT_THAT([] { Compare(ScriptValue(u"abc"), ScriptValue(0)); },
              ThrowsScriptError(kTypeMismatch));
  EXPECT_THAT([] { Compare(ScriptValue::Null(), ScriptValue(0)); },
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_THAT([] { Compare(ScriptValue(ScriptArray{}), ScriptValue(0)); },
              ThrowsScriptError(kTypeMismatch));
}

TEST(ScriptValueTest, DateArithmeticCountsDaysAndFractions) {
  const ScriptValue now = Date(2026, 12, 16, 12, 0, 0);
  EXPECT_EQ(SubtractDays(now, ScriptValue(7)).ToText(), u"2026/12/9 12:00:00");
  // Half a day before noon is midnight, so the text loses its time part. In the next case 1.25
  // days are one day and six hours, taking noon on the 16th to 6:00 on the 15th.
  EXPECT_EQ(SubtractDays(now, ScriptValue(0.5)).ToText(), u"2026/12/16");
  EXPECT_EQ(SubtractDays(now, ScriptValue(u"1.25")).ToText(), u"2026/12/15 6:00:00");
  // Equal times compare equal; a second later is later.
  EXPECT_EQ(Compare(SubtractDays(now, ScriptValue(7)), Date(2026, 12, 9, 12, 0, 0)), 0);
  EXPECT_EQ(Compare(SubtractDays(now, ScriptValue(7)), Date(2026, 12, 9, 12, 0, 1)), -1);
  // Before the epoch the day counts back while the time of day counts forward.
  EXPECT_EQ(SubtractDays(Date(1899, 12, 30, 6, 0, 0), ScriptValue(1)).ToText(),
            u"1899/12/29 6:00:00");
  // The whole part of a serial counts days from 1899-12-30 and the fraction is the time of day
  // whatever the sign, so 6:00 one day earlier is -1.25. Plain subtraction, 0.25 - 1 = -0.75,
  // would instead mean 18:00 on the epoch day itself.
  EXPECT_DOUBLE_EQ(Date(1899, 12, 29, 6, 0, 0).date().serial, -1.25);
}

TEST(ScriptValueTest, ReadsDatesFromText) {
  EXPECT_EQ(ScriptValue(u"2026-12-16 13:05:09").ToDate().serial,
            Date(2026, 12, 16, 13, 5, 9).date().serial);
  EXPECT_EQ(ScriptValue(u"2026/1/2").ToDate().serial, Date(2026, 1, 2).date().serial);
  EXPECT_THAT([] { ScriptValue(u"yesterday").ToDate(); }, ThrowsScriptError(kTypeMismatch));
  // The text has the shape of a date but names month 13; it is refused, not carried over into the
  // next year.
  EXPECT_THAT([] { ScriptValue(u"2026-13-01").ToDate(); }, ThrowsScriptError(kTypeMismatch));
}

TEST(ScriptValueTest, ArraysAreCopiedWithTheValue) {
  ScriptValue original(ScriptArray{ScriptValue(1), ScriptValue(u"x")});
  ScriptValue copy = original;
  // array() gives access to the stored elements, so this write would reach the original too if
  // copies shared their array.
  copy.array()[0] = ScriptValue(2);
  EXPECT_EQ(original.array()[0].int32(), 1);
  EXPECT_EQ(copy.array()[0].int32(), 2);
  EXPECT_EQ(copy.array()[1].text(), u"x");
}

}  // namespace
}  // namespace vantiquery
