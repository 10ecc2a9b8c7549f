/*
 * Builds and checks signed text tokens that tie an expiry in whole seconds to a keyword code.
 * Issue and Verify both get the signed text from SignedPart and compute its MAC with the same
 * prefix, so a change to either makes tokens already handed out fail.
 */
#include "host/harvest/harvest_token.h"

#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::string_view kVersion = "v1.";

std::string SignedPart(long long expiry, std::u16string_view code) {
  return std::string(kVersion) + std::to_string(expiry) + "." + Utf16ToUtf8(code);
}

}  // namespace

std::string HarvestTokens::Issue(std::u16string_view code,
                                 std::chrono::system_clock::time_point expires) const {
  const long long expiry =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  const std::string signed_part = SignedPart(expiry, code);
  return signed_part + "." + MacHex(key_, "harvest." + signed_part);
}

bool HarvestTokens::Verify(std::string_view token, std::u16string_view code,
                           std::chrono::system_clock::time_point now) const {
  if (!token.starts_with(kVersion)) return false;
  const std::string_view rest = token.substr(kVersion.size());
  const size_t dot = rest.find('.');
  // At most 18 digits are taken, so the largest value, 10^18 - 1, fits a 64-bit long long without
  // overflow.
  if (dot == std::string_view::npos || dot == 0 || dot > 18) return false;
  long long expiry = 0;
  for (const char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    expiry = expiry * 10 + (c - '0');
  }
  // Rebuilding from the parsed number admits one spelling only: an expiry written 0017 becomes 17
  // and no longer matches the token.
  const std::string signed_part = SignedPart(expiry, code);
  if (token.size() <= signed_part.size() || token.substr(0, signed_part.size()) != signed_part ||
      token[signed_part.size()] != '.') {
    return false;
  }
  const std::string_view tag = token.substr(signed_part.size() + 1);
  if (!EqualInConstantTime(tag, MacHex(key_, "harvest." + signed_part))) return false;
  return std::chrono::system_clock::time_point(std::chrono::seconds(expiry)) > now;
}

std::string HarvestCookieName(std::u16string_view code) {
  return "vq_harvest_" + Utf16ToUtf8(code);
}

}  // namespace vantiquery
