#include "src/platform/icu_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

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
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.converter) + " " + c.bytes);
    EXPECT_EQ(DecodeBytes(c.converter, c.bytes, "test"), c.text);
  }
}

TEST(IcuCharsetTest, AnUnknownConverterIsAnErrorNamingIt) {
  try {
    DecodeBytes("no-such-charset", "abc", "the caller");
    ADD_FAILURE() << "decoded";
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.number(), kInvalidProcedureCall);
    EXPECT_EQ(error.where(), "the caller");
    EXPECT_NE(error.description().find("no-such-charset"), std::string::npos)
        << error.description();
  }
}

}  // namespace
}  // namespace vantiquery
