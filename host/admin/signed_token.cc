/*
 * Builds and reads tokens whose tag is a MAC over the version, expiry and field, wrapped in the
 * caller's binding. Signing and checking go through the same two helpers, so both sides compute
 * the tag over identical text. A received token is first split by ParseSignedToken, which needs no
 * key and proves nothing about its origin; TokenTagHolds then recomputes the tag from the parts.
 */
#include "host/admin/signed_token.h"

#include "src/frame/hex.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::string_view kVersion = "v1.";
// Expiries of at most 18 digits: any later second is out of reach, and it fits int64_t.
constexpr uint64_t kLatestExpiry = 999'999'999'999'999'999;
// A tag is a MAC (32 bytes) in hexadecimal.
constexpr size_t kTagDigits = 64;

// Expiry 1700000000 with field "abc" gives "v1.1700000000.abc", the text that is both sent and
// signed.
std::string SignedPart(int64_t expiry, std::string_view field) {
  return std::string(kVersion) + std::to_string(expiry) + "." + std::string(field);
}

std::string Tag(const SiteKey& key, const TokenBinding& binding, int64_t expiry,
                std::string_view field) {
  return MacHex(key, binding.before + SignedPart(expiry, field) + binding.after);
}

}  // namespace

std::string SignToken(const SiteKey& key, const TokenBinding& binding, int64_t expiry,
                      std::string_view field) {
  return SignedPart(expiry, field) + "." + Tag(key, binding, expiry, field);
}

std::optional<SignedToken> ParseSignedToken(std::string_view token) {
  if (!token.starts_with(kVersion)) return std::nullopt;
  token.remove_prefix(kVersion.size());
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  // In "17.abc.<tag>", what is left after the version, the dots are at 2 and 6: the field is the 3
  // characters from 3, the tag starts at 7.
  const size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // One spelling of each expiry: no leading zero.
  const std::string_view digits = token.substr(0, first);
  const std::optional<uint64_t> expiry = ParseDecimal(digits, kLatestExpiry);
  // The tag is recomputed from the number, so without this "007" would pass as another spelling of
  // a token signed for 7. A lone "0" is allowed.
  if (!expiry || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  SignedToken parts{static_cast<int64_t>(*expiry),
                    std::string(token.substr(first + 1, second - first - 1)),
                    std::string(token.substr(second + 1))};
  if (parts.tag.size() != kTagDigits) return std::nullopt;
  for (const char c : parts.tag) {
    if (HexValue(static_cast<unsigned char>(c)) < 0) return std::nullopt;
  }
  return parts;
}

bool TokenTagHolds(const SiteKey& key, const TokenBinding& binding, const SignedToken& token) {
  return EqualInConstantTime(token.tag, Tag(key, binding, token.expiry, token.field));
}

}  // namespace vantiquery
