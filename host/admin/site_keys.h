// The site's secret keys and the message authentication the host signs with.
//
// A key is 32 random bytes in a file of the site's data folder, readable by its owner
// only; every host process that shares the site folder reads the same key, so what one
// host signs another accepts. The admin sessions (admin_auth.h) and the harvest tokens
// (host/harvest/harvest_token.h) each have a key of their own. libsodium makes the random
// numbers and the MACs.
//
// Thread-safety: safe to call from any thread.

#ifndef VANTIQUERY_HOST_ADMIN_SITE_KEYS_H_
#define VANTIQUERY_HOST_ADMIN_SITE_KEYS_H_

#include <array>
#include <string>
#include <string_view>

#include "src/frame/result.h"

namespace vantiquery {

using SiteKey = std::array<unsigned char, 32>;

// How libsodium is started: sodium_init's contract (0 started, 1 already running, -1
// failed). Tests give one that fails.
using SodiumStart = int (*)();

// Starts libsodium once (`start` for a test's own; nullptr for libsodium's). Fails when
// it cannot start: its random numbers and MACs are then not safe to use.
Result<void> StartSodium(SodiumStart start = nullptr);

// The key in the file at `path`, or a new random one written there (0600) when the file
// does not exist yet; when several hosts make it at once, every one of them reads the one
// that took the name. Fails when libsodium cannot start, or the file cannot be read or
// made, or can be read by others than its owner.
Result<SiteKey> LoadOrCreateSiteKey(const std::string& path);

// A new random key, kept nowhere (for a host that cannot keep one in its data folder).
SiteKey RandomSiteKey();

// The MAC of `message` under `key`, in lower-case hexadecimal (64 digits).
// REQUIRES: StartSodium() succeeded.
std::string MacHex(const SiteKey& key, std::string_view message);

// Whether `a` and `b` are equal, in time that depends on their length only.
bool EqualInConstantTime(std::string_view a, std::string_view b);

// `size` random bytes in lower-case hexadecimal. REQUIRES: StartSodium() succeeded.
std::string RandomHex(size_t size);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ADMIN_SITE_KEYS_H_
