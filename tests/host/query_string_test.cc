#include "host/encoding/query_string.h"

#include "host/encoding/code_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/frame/page_context.h"

namespace vantiquery {
namespace {

TEST(ParseQueryTest, DecodesValuesInTheSiteCodePage) {
  const struct {
    const char* query;
    int code_page;
    std::u16string keyword;
  } cases[] = {
      {"keyword=%D6%D0%CE%C4", kCodePageGbk, u"中文"},
      {"keyword=%E4%B8%AD%E6%96%87", kCodePageUtf8, u"中文"},
      // The same bytes read in the other code page are other characters, never an error.
      {"keyword=%D6%D0%CE%C4", kCodePageUtf8, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"keyword=%e4%b8%ad", kCodePageUtf8, u"中"},  // lower-case hexadecimal digits
      {"keyword=a+b%2Bc", kCodePageGbk, u"a b+c"},
      {"keyword=%20%2B+", kCodePageUtf8, u" + "},
      // A "%" without two hexadecimal digits stays as it is.
      {"keyword=100%", kCodePageGbk, u"100%"},
      {"keyword=%4", kCodePageGbk, u"%4"},
      {"keyword=%zz%4g", kCodePageUtf8, u"%zz%4g"},
      {"keyword=%%41", kCodePageUtf8, u"%A"},
      {"keyword=%", kCodePageUtf8, u"%"},
      // Bytes the code page does not define become U+FFFD; what follows them is kept.
      {"keyword=%FFa", kCodePageUtf8, u"\uFFFDa"},
      {"keyword=%C0%AFx", kCodePageUtf8, u"\uFFFD\uFFFDx"},  // an overlong "/"
      {"keyword=%ED%A0%80z", kCodePageUtf8,
       u"\uFFFD\uFFFD\uFFFDz"},                        // a surrogate: never in the text
      {"keyword=a%D6", kCodePageGbk, u"a\uFFFD"},      // a lead byte at the end
      {"keyword=%81%20a", kCodePageGbk, u"\uFFFD a"},  // a lead byte, no trail byte
      {"keyword=%81%30%81%30%D6%D0", kCodePageGbk, u"\uFFFD0\uFFFD0中"},  // GB18030 only
      {"keyword=%80%A1%A1", kCodePageGbk, u"\u20AC\u3000"},  // what code page 936 defines
      {"keyword=", kCodePageGbk, u""},
      {"keyword", kCodePageGbk, u""},  // a name without "=" has the empty value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in code page " + std::to_string(c.code_page));
    const QueryParameters parameters = ParseQuery(c.query, c.code_page);
    EXPECT_EQ(parameters.Get(u"keyword"), std::optional<std::u16string>(c.keyword));
  }
}

TEST(ParseQueryTest, NamesPairsAndOrder) {
  const QueryParameters parameters =
      ParseQuery("&&id=1&keyword=%D6%D0&id=2&=lost&%D6%D0=name&flag&x=a=b&", kCodePageGbk);
  EXPECT_EQ(parameters.Get(u"id"), u"1");  // the first of a repeated name
  EXPECT_EQ(parameters.Get(u"keyword"), u"中");
  EXPECT_EQ(parameters.GetUtf8(u"keyword"), "中");
  EXPECT_EQ(parameters.Get(u"中"), u"name");  // names are decoded too
  EXPECT_EQ(parameters.Get(u"flag"), u"");
  EXPECT_EQ(parameters.Get(u"x"), u"a=b");         // the value runs to the next "&"
  EXPECT_EQ(parameters.Get(u"ID"), std::nullopt);  // names compare exactly
  EXPECT_EQ(parameters.Get(u"missing"), std::nullopt);
  EXPECT_EQ(parameters.GetUtf8(u"missing"), std::nullopt);
  EXPECT_EQ(parameters.pairs().size(), 7u);  // empty pairs are skipped, "=lost" is kept
  EXPECT_EQ(ParseQuery("", kCodePageUtf8).pairs().size(), 0u);
}

// A hostile query is read as text, in time and memory linear in its size.
TEST(ParseQueryTest, HugeAndBinaryQueriesAreJustText) {
  std::string query = "keyword=";
  for (int i = 0; i < 100000; ++i) query += "%00%81%20";
  const QueryParameters parameters = ParseQuery(query, kCodePageGbk);
  const std::optional<std::u16string> keyword = parameters.Get(u"keyword");
  ASSERT_TRUE(keyword.has_value());
  EXPECT_EQ(keyword->front(), u'\0');
  EXPECT_EQ(keyword->size(), 300000u);
  EXPECT_EQ(keyword->find_first_not_of(std::u16string(u"\0\uFFFD ", 3)), std::u16string::npos);
}

TEST(PercentDecodeTest, GivesTheBytes) {
  EXPECT_EQ(PercentDecode("%2e%2E/%2f+%00"), std::string("..// \0", 6));
  EXPECT_EQ(PercentDecode("%"), "%");
  EXPECT_EQ(PercentDecode("%G1"), "%G1");
  EXPECT_EQ(PercentDecode("abc"), "abc");
}

TEST(DecodeInCodePageTest, BothCodePages) {
  EXPECT_EQ(DecodeInCodePage("\xC8\xED\xBC\xFE", kCodePageGbk), u"软件");
  EXPECT_EQ(DecodeInCodePage("\xE8\xBD\xAF\xE4\xBB\xB6", kCodePageUtf8), u"软件");
  EXPECT_EQ(DecodeInCodePage("abc", kCodePageGbk), u"abc");
  EXPECT_EQ(DecodeInCodePage("\x80", kCodePageUtf8), u"\uFFFD");
}

TEST(CookieValueTest, FindsTheNamedCookie) {
  const struct {
    const char* header;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"vq_admin=v1.2.3", "vq_admin", "v1.2.3"},
      {"a=1; vq_admin=token; b=2", "vq_admin", "token"},
      {"a=1;vq_admin=token", "vq_admin", "token"},
      {"  vq_admin  =  spaced  ;", "vq_admin", "spaced"},
      {"x=a=b", "x", "a=b"},  // the value runs from the first "="
      {"vq_admin=", "vq_admin", ""},
      {"vq_admin=first; vq_admin=second", "vq_admin", "first"},
      {"xvq_admin=1; vq_adminx=2", "vq_admin", std::nullopt},  // whole names only
      {"vq_admin; other=1", "vq_admin", std::nullopt},         // a name without a value
      {"VQ_ADMIN=1", "vq_admin", std::nullopt},                // names keep their case
      {"", "vq_admin", std::nullopt},
      {";;;", "vq_admin", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.header + "\"");
    EXPECT_EQ(CookieValue(c.header, c.name), c.value);
  }
}

}  // namespace
}  // namespace vantiquery
