// Signed tokens: what the site hands a browser to show back later, in one format for the
// admin session cookie and the harvest token:
//
//   v1.<expiry>.<field>.<tag>
//
// <expiry> is the second (Unix time) the token ends, <field> what it stands for (without a
// "."), and <tag> the MAC, under a site key (site_keys.h), of
// "<before>v1.<expiry>.<field><after>", where `before` and `after` bind the token to its
// use: a token made for one use, or under another key, is refused by the other.
//
// Thread-safety: pure functions. REQUIRES (signing and checking): StartSodium() succeeded.

#ifndef VANTIQUERY_HOST_ADMIN_SIGNED_TOKEN_H_
#define VANTIQUERY_HOST_ADMIN_SIGNED_TOKEN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/admin/site_keys.h"

namespace vantiquery {

// What a token's tag binds besides its own parts.
struct TokenBinding {
  std::string before;
  std::string after;
};

struct SignedToken {
  int64_t expiry = 0;  // seconds since 1970
  std::string field;
  std::string tag;
};

// The token of `expiry` and `field` signed with `key` for `binding`.
// REQUIRES: `field` holds no ".", 0 <= expiry < 10^18.
std::string SignToken(const SiteKey& key, const TokenBinding& binding, int64_t expiry,
                      std::string_view field);

// The parts of `token`, read without a key; nothing when it is not of the format (an
// expiry of 1 to 18 digits, a field without ".", a tag of 64 hexadecimal digits).
std::optional<SignedToken> ParseSignedToken(std::string_view token);

// Whether the tag of `token` is the one `key` signs it with for `binding`, compared in
// constant time. Says nothing of its expiry.
bool TokenTagHolds(const SiteKey& key, const TokenBinding& binding, const SignedToken& token);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_SIGNED_TOKEN_H_
