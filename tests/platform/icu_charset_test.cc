#include "src/platform/icu_charset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

TEST(IcuCharsetTest, DecodesBytesWithReplacementCharactersForBadInput) {
  struct DecodeCase {
    const char* converter;
    std::string bytes;
    std::u16string text;
  };
  const std::vector<DecodeCase> cases = {
      {"windows-936-2000", "\xD6\xD0\xCE\xC4 ok", u"中文 ok"},
      {"windows-936-2000", "\xD6\xD0\x81 \xD6", u"中\uFFFD \uFFFD"},
      {"UTF-8", "\xE4\xB8\xAD\xC3(", u"中\uFFFD("},
      {"UTF-8", "\xF0\x9F\x98\x80", u"\U0001F600"},  // one character, two units
      {"UTF-16LE", std::string("\x2D\x4E\x41\x00", 4), u"中A"},
      // ICU's default would write U+001A here, since this converter has a one-byte
      // substitution character; browsers write U+FFFD.
      {"ibm-943_P15A-2003", "\x80\x61\x82\xA0", u"\uFFFDaあ"},
      {"windows-1252", "caf\xE9 \x80", u"café €"},
      {"windows-936-2000", "", u""},
      // A lone 0x80 is the euro sign for gb18030 as for gbk, as browsers read both; 0x80
      // as the second byte of a pair is an ordinary trail byte.
      {"gb18030", "\x80 \xD6\xD0", u"\u20AC 中"},
      {"gb18030", "\x81\x80", u"\u4E90"},
      {"gb18030", "\x81\x30\x81\x30", u"\u0080"},  // four-byte form
      {"windows-936-2000", "\x80", u"\u20AC"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.converter) + " " + c.bytes);
    EXPECT_EQ(DecodeBytes(c.converter, c.bytes, "test"), c.text);
  }
}

TEST(IcuCharsetTest, AnUnknownConverterIsAnErrorNamingIt) {
  EXPECT_THAT(
      [] { DecodeBytes("no-such-charset", "abc", "the caller"); },
      ThrowsScriptError(kInvalidProcedureCall, HasSubstr("no-such-charset")).Where("the caller"));
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

// GBK text is decoded by table lookup when it is well-formed; the result must be what
// ICU's converter gives, for good and bad input alike. ICU's alias "GBK" names the same
// converter and always takes ICU's own path.
TEST(IcuCharsetTest, GbkTableAgreesWithIcu) {
  // Every byte pair that ICU reads as one character, and every other pair too.
  std::string valid_pairs;
  std::string all_pairs;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x30; trail <= 0xFF; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      all_pairs += pair;
      const std::u16string alone = DecodeBytes("GBK", pair, "test");
      if (alone.size() == 1 && alone[0] != u'\xFFFD') valid_pairs += pair;
    }
  }
  ASSERT_GT(valid_pairs.size(), 2u * 21000);
  EXPECT_EQ(DecodeBytes("windows-936-2000", valid_pairs, "test"),
            DecodeBytes("GBK", valid_pairs, "test"));
  EXPECT_EQ(DecodeBytes("windows-936-2000", all_pairs, "test"),
            DecodeBytes("GBK", all_pairs, "test"));

  // Random text of ASCII, valid pairs and stray bytes.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<size_t> pair_index(0, valid_pairs.size() / 2 - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = pick(random) % 30;
    for (int i = 0; i < length; ++i) {
      const int kind = pick(random);
      if (kind < 45) {
        bytes.push_back(static_cast<char>(0x20 + pick(random)));
      } else if (kind < 97) {
        bytes += valid_pairs.substr(2 * pair_index(random), 2);
      } else {
        bytes.push_back(static_cast<char>(0x80 + pick(random)));  // often a broken sequence
      }
    }
    SCOPED_TRACE(round);
    ASSERT_EQ(DecodeBytes("windows-936-2000", bytes, "test"), DecodeBytes("GBK", bytes, "test"));
  }
}

}  // namespace
}  // namespace vantiquery
