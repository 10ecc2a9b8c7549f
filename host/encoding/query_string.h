// Reading what a browser sends: the parameters of a query string or of a form body, and
// the cookies of a request.
//
// Percent escapes and "+" are decoded to bytes, and the bytes are read as text in the
// site's code page: 936 (GBK, as the site's forms send it) or 65001 (UTF-8). A byte
// sequence the code page does not define becomes U+FFFD; a "%" not followed by two
// hexadecimal digits stays as it is. Nothing of what is read is ever executed or used as
// a path by these functions.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_ENCODING_QUERY_STRING_H_
#define VANTIQUERY_HOST_ENCODING_QUERY_STRING_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiquery {

class QueryParameters {
 public:
  // The value of the first parameter named `name` (compared exactly, after decoding), or
  // nothing when there is none. A name without "=" has the empty value.
  std::optional<std::u16string> Get(std::u16string_view name) const;
  // The same in UTF-8 (what the host's own code speaks).
  std::optional<std::string> GetUtf8(std::u16string_view name) const;

  const std::vector<std::pair<std::u16string, std::u16string>>& pairs() const { return pairs_; }
  void Add(std::u16string name, std::u16string value);

 private:
  std::vector<std::pair<std::u16string, std::u16string>> pairs_;
};

// The parameters of "a=1&b=%D6%D0" (a query string, or an
// application/x-www-form-urlencoded body) read in `code_page`.
QueryParameters ParseQuery(std::string_view query, int code_page);

// The bytes of a percent-encoded query text ("+" is a space, as forms send it).
std::string PercentDecode(std::string_view text);

// The bytes of a percent-encoded path: "+" stays "+", as it is in a path.
std::string PercentDecodePath(std::string_view path);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or nothing.
std::optional<std::string> CookieValue(std::string_view cookie_header, std::string_view name);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENCODING_QUERY_STRING_H_
