/*
 * Turns a password into a stored hash and a successful login into a signed cookie that can be
 * checked later without a table of live sessions. Create starts libsodium, makes sure the session
 * file exists and reduces the password hash to a fingerprint. Start and Find then build the same
 * binding from that fingerprint and the epoch they read from the file, so a change of either makes
 * older tags fail. End only records the id in the file, where the next Find sees it.
 */
#include "host/admin/admin_auth.h"

#include <sodium.h>

#include "src/frame/hex.h"

namespace vantiquery {
namespace {

bool SodiumReady() { return StartSodium().ok(); }

// An admin session's id: 16 random bytes in hexadecimal.
constexpr size_t kIdDigits = 32;

}  // namespace

std::optional<std::string> HashAdminPassword(std::string_view password) {
  if (!SodiumReady()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

bool VerifyAdminPassword(const std::string& hash, std::string_view password) {
  // crypto_pwhash_STRBYTES counts the closing zero byte, so a hash that fits is at least one
  // character shorter.
  if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

Result<AdminSessions> AdminSessions::Create(SiteKey key, const std::string& password_hash,
                                            std::chrono::minutes lifetime, std::string session_file,
                                            SodiumStart start_sodium) {
  // This comes before anything that hashes or draws random bytes; a failed start therefore leaves
  // no session file behind.
  if (Result<void> started = StartSodium(start_sodium); !started) {
    return Failure(started.error() + ": admin sessions cannot be signed");
  }
  auto file = std::make_unique<AdminSessionFile>(std::move(session_file));
  if (Result<void> made = file->MakeIfMissing(); !made) {
    return Failure("the admin session file: " + made.error());
  }
  unsigned char fingerprint[16];
  crypto_generichash(fingerprint, sizeof fingerprint,
                     reinterpret_cast<const unsigned char*>(password_hash.data()),
                     password_hash.size(), nullptr, 0);
  return AdminSessions(key, HexOfBytes(fingerprint, sizeof fingerprint), lifetime, std::move(file));
}

TokenBinding AdminSessions::CookieBinding(std::string_view epoch) const {
  return TokenBinding{"", "." + password_fingerprint_ + "." + std::string(epoch)};
}

Result<AdminSession> AdminSessions::Start(std::chrono::system_clock::time_point now) const {
  const Result<std::shared_ptr<const AdminSessionState>> state = file_->Read();
  if (!state) return Failure(state.error());
  unsigned char id_bytes[16];
  randombytes_buf(id_bytes, sizeof id_bytes);
  const std::string id = HexOfBytes(id_bytes, sizeof id_bytes);
  const auto expires = now + lifetime_;
  // The cookie holds whole seconds, so the fraction is cut and `expires` is rebuilt from the
  // result: a login at 1000.7 s with a 30-minute lifetime expires at 2800, the same time Find
  // computes from the cookie.
  const int64_t expiry =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  return AdminSession{id, SignToken(key_, CookieBinding((*state)->epoch), expiry, id),
                      MacHex(key_, "form." + id),
                      std::chrono::system_clock::time_point(std::chrono::seconds(expiry))};
}

Result<std::optional<AdminSession>> AdminSessions::Find(
    std::string_view cookie, std::chrono::system_clock::time_point now) const {
  const std::optional<SignedToken> parts = ParseSignedToken(cookie);
  // A field of the wrong length cannot be an id, and is refused before the session file is opened.
  if (!parts || parts->field.size() != kIdDigits) return std::optional<AdminSession>();
  const Result<std::shared_ptr<const AdminSessionState>> state = file_->Read();
  if (!state) return Failure(state.error());
  if (!TokenTagHolds(key_, CookieBinding((*state)->epoch), *parts)) {
    return std::optional<AdminSession>();
  }
  const auto expires = std::chrono::system_clock::time_point(std::chrono::seconds(parts->expiry));
  // The expiry and id count only now that the tag holds. A session is over at its expiry second
  // itself, which lets AdminSessionFile::End drop an ended id at that same second.
  if (expires <= now || (*state)->ended.contains(parts->field)) {
    return std::optional<AdminSession>();
  }
  return std::optional<AdminSession>(AdminSession{parts->field, std::string(cookie),
                                                  MacHex(key_, "form." + parts->field), expires});
}

Result<void> AdminSessions::End(const AdminSession& session,
                                std::chrono::system_clock::time_point now) const {
  const auto seconds = [](std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  };
  return file_->End(session.id, seconds(session.expires), seconds(now));
}

bool AdminSessions::FormTokenMatches(const AdminSession& session, std::string_view token) const {
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must be equal
  // first.
  return token.size() == session.form_token.size() &&
         sodium_memcmp(token.data(), session.form_token.data(), token.size()) == 0;
}

}  // namespace vantiquery
