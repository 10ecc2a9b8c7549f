#include "src/frame/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {
namespace {

TEST(TextTest, Utf8RoundTripAndMalformedInput) {
  EXPECT_EQ(Utf8ToUtf16("a中\xF0\x9F\x98\x80"), u"a中\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a中\U0001F600"), "a中\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\xFFFD"
            u"b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
  // Long enough to be sized eight units at a time, with units of each length on both
  // sides of the edges between one and two bytes (0x80) and two and three (0x800).
  const std::u16string mixed =
      u"<a href=x>中文</a> ß é \U0001F600 a line of text \x7F"
      u"\x80\x7FF\x800\xFFFF and a tail of ASCII";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(mixed)), mixed);
  std::string appended = "head ";
  AppendUtf8(mixed, appended);
  EXPECT_EQ(appended, "head " + Utf16ToUtf8(mixed));
}

// A malformed sequence decodes as browsers decode it: one U+FFFD for each maximal prefix
// of a well-formed sequence, and one for each byte that begins none. A sequence that could
// only be an overlong form, a surrogate or a code point past U+10FFFF breaks at its second
// byte.
TEST(TextTest, MalformedUtf8AsBrowsersDecodeIt) {
  const struct {
    const char* what;
    std::string_view bytes;
    std::u16string_view text;
  } cases[] = {
      {"truncated sequence", "\xE4\xB8", u"\xFFFD"},
      {"truncated before ASCII", "\xF0\x9F\x98x", u"\xFFFDx"},
      {"overlong two-byte form", "\xC0\xAF", u"\xFFFD\xFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
      {"overlong four-byte form", "\xF0\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"lead past F4", "\xF5\x80", u"\xFFFD\xFFFD"},
      {"last code points", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", u"\uD7FF\uE000\U0010FFFF"},
      {"lone continuation bytes", "\x80\xBF", u"\xFFFD\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
  }
}

// FindText finds what std::u16string_view::find finds: every length of `what`, every
// start, and occurrences on each side of the eight-unit blocks it compares at once.
TEST(TextTest, FindTextFindsWhatFindFinds) {
  const std::u16string text =
      u"abaabaaab-中中a-ab\xD800\xDC00"
      u"ba-aaaa-abab-babb-\xFFFF"
      u"-ab";
  for (size_t length = 0; length <= 6; ++length) {
    for (size_t at = 0; at + length <= text.size(); ++at) {
      const std::u16string_view what = std::u16string_view(text).substr(at, length);
      for (size_t from = 0; from <= text.size() + 1; ++from) {
        ASSERT_EQ(FindText(text, what, from), std::u16string_view(text).find(what, from))
            << "length " << length << " at " << at << " from " << from;
      }
    }
  }
  EXPECT_EQ(FindText(text, u"abc"), std::u16string_view::npos);
  EXPECT_EQ(FindText(u"", u""), 0u);
  EXPECT_EQ(FindText(u"ab", u"abc"), std::u16string_view::npos);
}

// The ASCII bytes at the start are widened, up to the first byte that is not ASCII, on
// each side of the sixteen-byte blocks.
TEST(TextTest, WidenAsciiPrefixStopsAtTheFirstByteThatIsNotAscii) {
  for (size_t size = 0; size <= 40; ++size) {
    for (size_t stop = 0; stop <= size; ++stop) {
      std::string bytes;
      for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(0x20 + i));
      if (stop < size) bytes[stop] = static_cast<char>(0x80 + stop);
      std::u16string out(size, u'?');
      ASSERT_EQ(WidenAsciiPrefix(bytes, out.data()), stop) << size << " " << stop;
      for (size_t i = 0; i < stop; ++i) ASSERT_EQ(out[i], static_cast<char16_t>(0x20 + i));
    }
  }
}

TEST(TextTest, WebAddressesAreHttpOrHttpsInAnyCase) {
  for (const std::u16string_view url : {u"http://a/", u"HTTPS://a", u"Http://"}) {
    EXPECT_TRUE(IsWebAddress(url)) << Utf16ToUtf8(url);
  }
  for (const std::u16string_view url :
       {u"", u"http:/a", u"javascript:alert(1)", u"ftp://a/", u"/rel", u" http://a/"}) {
    EXPECT_FALSE(IsWebAddress(url)) << Utf16ToUtf8(url);
  }
}

TEST(TextTest, ReplaceAllIsLeftToRightAndNotOverlapping) {
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(ReplaceAll(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(ReplaceAll(u"x[keyword]y[keyword]", u"[keyword]", u"k"), u"xkyk");
}

TEST(TextTest, AsciiCaseOnly) {
  EXPECT_EQ(AsciiLower(u"ABC Ä"), u"abc Ä");
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"KeywordEncode", u"KEYWORDENCODE"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"Ä", u"ä"));
}

TEST(TextTest, UnitsXmlForbidsAreDropped) {
  const struct {
    std::u16string text;
    std::u16string kept;
  } cases[] = {
      {u"plain 中文 <&> \t\r\n", u"plain 中文 <&> \t\r\n"},
      {std::u16string(u"a\0b", 3), u"ab"},
      {u"\x01\x08\x0B\x0C\x1F x", u" x"},
      {u"\xFFFE\xFFFFy\xFFFD", u"y\xFFFD"},
      {u"\U0001F600", u"\U0001F600"},  // a surrogate pair stays
      {u"a\xD800"
       u"b\xDC00"
       u"c\xDBFF",
       u"abc"},  // lone surrogates go
      {u"\xDC00\xD800\xDC00", u"\xD800\xDC00"},
      // past the first eight units, at the edges of the range read eight at a time
      {u"a long line of <markup>\x0B", u"a long line of <markup>"},
      {u" \xD7FF\x4E2D~    \xFFFE", u" \xD7FF\x4E2D~    "},
      {u"12345678\xDC00\x1F", u"12345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(WithoutXmlForbiddenUnits(c.text), c.kept);
    EXPECT_EQ(HasXmlForbiddenUnits(c.text), c.text != c.kept);
    EXPECT_FALSE(HasXmlForbiddenUnits(c.kept));
  }
}

TEST(TextTest, DecimalNumbersUpToABound) {
  const struct {
    std::string_view text;
    uint64_t highest;
    std::optional<uint64_t> read;
  } cases[] = {
      {"0", 10, 0},
      {"0042", 100, 42},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"7", 5, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
      {"", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1a", 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseDecimal(c.text, c.highest), c.read);
    EXPECT_EQ(ParseDecimal(Utf8ToUtf16(c.text), c.highest), c.read);
  }
  EXPECT_EQ(ParseDecimal(u"１２", 100), std::nullopt);  // fullwidth digits are no digits
}

TEST(TextTest, XmlTextReadsBackUnchanged) {
  EXPECT_EQ(EscapeXmlText(u"a&b<c>d\"e'f"), u"a&amp;b&lt;c&gt;d\"e'f");
  EXPECT_EQ(EscapeXmlText(u"x\u0001y\uFFFEz"), u"xyz");
}

}  // namespace
}  // namespace vantiquery
