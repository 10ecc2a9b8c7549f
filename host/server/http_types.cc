/*
 * Finds a request header by name, folding only A-Z in the comparison, so the result does not
 * depend on the process's locale.
 */
#include "host/server/http_types.h"

namespace vantiquery {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HeaderTextEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    // The view points into this request's own string and lasts only while `headers` is unchanged.
    if (HeaderTextEquals(header_name, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace vantiquery
