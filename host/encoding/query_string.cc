#include "host/encoding/query_string.h"

#include "host/encoding/code_pages.h"
#include "src/frame/hex.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Percent escapes decoded; "+" read as a space when `plus_is_space`.
std::string DecodePercentEscapes(std::string_view text, bool plus_is_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      // An escaped plus, %2B, takes the branch below and stays a plus.
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // "%D6" gives 13 * 16 + 6 = 214, the byte D6. An escape cut short by the end of the text,
      // such as "%4", fails the length test and is copied as it stands.
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::u16string> QueryParameters::Get(std::u16string_view name) const {
  for (const auto& [key, value] : pairs_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> QueryParameters::GetUtf8(std::u16string_view name) const {
  std::optional<std::u16string> value = Get(name);
  if (!value) return std::nullopt;
  return Utf16ToUtf8(*value);
}

void QueryParameters::Add(std::u16string name, std::u16string value) {
  pairs_.emplace_back(std::move(name), std::move(value));
}

std::string PercentDecode(std::string_view text) { return DecodePercentEscapes(text, true); }

std::string PercentDecodePath(std::string_view path) { return DecodePercentEscapes(path, false); }

QueryParameters ParseQuery(std::string_view query, int code_page) {
  QueryParameters parameters;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // "a=1&&b=2" gives two parameters, but "=x" is kept, with an empty name.
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // Escapes are decoded first because one character may be spread over several of them, as in
    // %D6%D0 for GBK.
    parameters.Add(DecodeInCodePage(PercentDecode(name), code_page),
                   DecodeInCodePage(PercentDecode(value), code_page));
  }
  return parameters;
}

std::optional<std::string> CookieValue(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const size_t semicolon = cookie_header.find(';');
    const std::string_view pair = TrimBlanks(cookie_header.substr(0, semicolon));
    cookie_header = semicolon == std::string_view::npos ? std::string_view()
                                                        : cookie_header.substr(semicolon + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (TrimBlanks(pair.substr(0, equals)) == name)
      return std::string(TrimBlanks(pair.substr(equals + 1)));
  }
  return std::nullopt;
}

}  // namespace vantiquery
