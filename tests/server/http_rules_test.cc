/*
 * Checks the header and response rules directly, with no server or socket. The first test covers
 * the small text predicates and the reason phrases; the second passes whole HttpResponse values to
 * CheckResponse, which must accept a plain one and name the broken rule for the others.
 */
#include "host/server/http_rules.h"

#include <gtest/gtest.h>

namespace vantiquery {
namespace {

TEST(HttpRulesTest, TokensAndFieldValues) {
  EXPECT_TRUE(ListsToken("keep-alive, Upgrade", "upgrade"));
  EXPECT_TRUE(ListsToken(" close ", "close"));
  EXPECT_TRUE(ListsToken("a,\tclose", "CLOSE"));
  // Items are compared whole, without regard to case or to spaces and tabs around them, so a
  // longer word that merely begins with the token does not count.
  EXPECT_FALSE(ListsToken("closed", "close"));
  EXPECT_FALSE(ListsToken("", "close"));

  EXPECT_TRUE(IsToken("X-Content-Type-Options"));
  EXPECT_TRUE(IsToken("!#$%&'*+-.^_`|~09azAZ"));
  for (const char* text : {"", "a b", "a:b", "a\"b", "na\xC3\xAFve", "(x)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(IsToken(text));
  }
  EXPECT_TRUE(IsFieldValue("text/html; charset=gbk"));
  EXPECT_FALSE(IsFieldValue("a\r\nSet-Cookie: x"));
  // The explicit length of 3 keeps the NUL and the b; built from the bare literal, the string
  // would stop at "a" and pass.
  EXPECT_FALSE(IsFieldValue(std::string("a\0b", 3)));

  EXPECT_TRUE(IsServerOwnedHeader("content-length"));
  EXPECT_TRUE(IsServerOwnedHeader("Date"));
  EXPECT_FALSE(IsServerOwnedHeader("Content-Type"));
  EXPECT_EQ(ReasonPhrase(404), "Not Found");
  EXPECT_EQ(ReasonPhrase(299), "Status");
  EXPECT_EQ(ReasonResponse(503).body, "Service Unavailable\n");
}

TEST(HttpRulesTest, WhichResponsesCanBeSent) {
  HttpResponse good;
  good.headers = {{"Content-Type", "text/plain"}};
  EXPECT_TRUE(CheckResponse(good).ok());

  const struct {
    const char* label;
    int status;
    std::pair<std::string, std::string> header;
    const char* error;
  } cases[] = {
      {"a status below 200", 199, {"A", "b"}, "outside 200-599"},
      {"a status above 599", 600, {"A", "b"}, "outside 200-599"},
      {"a name that is no token", 200, {"Bad Name", "b"}, "not an HTTP token"},
      {"a split value", 200, {"Location", "/\r\nSet-Cookie: a=b"}, "holds CR, LF or NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponse response;
    response.status = c.status;
    response.headers = {c.header};
    const Result<void> checked = CheckResponse(response);
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
  }
}

}  // namespace
}  // namespace vantiquery
