/*
 * Runs a table of byte strings through PercentEncode, varying which bytes the caller's predicate
 * keeps and how a space is written, then appends a single escape to a wide string.
 */
#include "src/frame/percent_encoding.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(PercentEncodingTest, KeepsWhatTheCallerKeepsAndEscapesTheRest) {
  const auto keep_path = [](unsigned char byte) { return byte != ' ' && byte < 0x80; };
  // The row that starts with a NUL passes its length of 3, because std::string built from the bare
  // literal would stop at that NUL and be empty.
  const struct {
    std::string bytes;
    KeepsByte keep;
    SpaceAs space;
    std::string encoded;
  } cases[] = {
      {"a b", IsAsciiAlphanumeric, SpaceAs::kPlus, "a+b"},
      {"a b", IsAsciiAlphanumeric, SpaceAs::kEscape, "a%20b"},
      {"\xD6\xD0+&=", IsAsciiAlphanumeric, SpaceAs::kPlus, "%D6%D0%2B%26%3D"},
      {"/s?q=\xE4\xB8\xAD x", keep_path, SpaceAs::kEscape, "/s?q=%E4%B8%AD%20x"},
      {std::string("\0\x7F\xFF", 3), IsAsciiAlphanumeric, SpaceAs::kEscape, "%00%7F%FF"},
      {"", IsAsciiAlphanumeric, SpaceAs::kPlus, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(PercentEncode(c.bytes, c.keep, c.space), c.encoded);
  }
  std::u16string wide = u"x";
  AppendPercentEscape(wide, 0x0A);
  EXPECT_EQ(wide, u"x%0A");
}

}  // namespace
}  // namespace vantiquery
