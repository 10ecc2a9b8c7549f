#include "host/admin/admin_auth.h"

#include <sodium.h>

namespace vantiquery {
namespace {

bool SodiumReady() { return StartSodium().ok(); }

// The fields of "v1.<expiry>.<id>.<tag>" (the id is the nonce the session was made with).
struct CookieParts {
  int64_t expiry = 0;
  std::string nonce;
  std::string tag;
};

std::optional<CookieParts> SplitCookie(std::string_view cookie) {
  constexpr std::string_view kVersion = "v1.";
  if (!cookie.starts_with(kVersion)) return std::nullopt;
  cookie.remove_prefix(kVersion.size());
  const size_t first = cookie.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = cookie.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view expiry = cookie.substr(0, first);
  CookieParts parts;
  if (expiry.empty() || expiry.size() > 18) return std::nullopt;
  for (const char c : expiry) {
    if (c < '0' || c > '9') return std::nullopt;
    parts.expiry = parts.expiry * 10 + (c - '0');
  }
  parts.nonce = std::string(cookie.substr(first + 1, second - first - 1));
  parts.tag = std::string(cookie.substr(second + 1));
  if (parts.nonce.size() != 32 || parts.tag.size() != crypto_auth_BYTES * 2) return std::nullopt;
  return parts;
}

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
  if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

Result<AdminSessions> AdminSessions::Create(SiteKey key, const std::string& password_hash,
                                            std::chrono::minutes lifetime, std::string session_file,
                                            SodiumStart start_sodium) {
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
  return AdminSessions(key, Hex(fingerprint, sizeof fingerprint), lifetime, std::move(file));
}

std::string AdminSessions::CookieTag(std::string_view signed_fields, std::string_view epoch) const {
  return MacHex(
      key_, std::string(signed_fields) + "." + password_fingerprint_ + "." + std::string(epoch));
}

Result<AdminSession> AdminSessions::Start(std::chrono::system_clock::time_point now) const {
  const Result<std::shared_ptr<const AdminSessionState>> state = file_->Read();
  if (!state) return Failure(state.error());
  unsigned char id_bytes[16];
  randombytes_buf(id_bytes, sizeof id_bytes);
  const std::string id = Hex(id_bytes, sizeof id_bytes);
  const auto expires = now + lifetime_;
  const std::string expiry = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count());
  const std::string signed_part = "v1." + expiry + "." + id;
  return AdminSession{
      id, signed_part + "." + CookieTag(signed_part, (*state)->epoch), MacHex(key_, "form." + id),
      std::chrono::system_clock::time_point(std::chrono::seconds(std::stoll(expiry)))};
}

Result<std::optional<AdminSession>> AdminSessions::Find(
    std::string_view cookie, std::chrono::system_clock::time_point now) const {
  const std::optional<CookieParts> parts = SplitCookie(cookie);
  if (!parts) return std::optional<AdminSession>();
  const Result<std::shared_ptr<const AdminSessionState>> state = file_->Read();
  if (!state) return Failure(state.error());
  const std::string signed_part = "v1." + std::to_string(parts->expiry) + "." + parts->nonce;
  const std::string expected = CookieTag(signed_part, (*state)->epoch);
  if (!EqualInConstantTime(expected, parts->tag)) return std::optional<AdminSession>();
  const auto expires = std::chrono::system_clock::time_point(std::chrono::seconds(parts->expiry));
  if (expires <= now || (*state)->ended.contains(parts->nonce)) {
    return std::optional<AdminSession>();
  }
  return std::optional<AdminSession>(AdminSession{parts->nonce, std::string(cookie),
                                                  MacHex(key_, "form." + parts->nonce), expires});
}

Result<void> AdminSessions::End(const AdminSession& session,
                                std::chrono::system_clock::time_point now) const {
  const auto seconds = [](std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  };
  return file_->End(session.id, seconds(session.expires), seconds(now));
}

bool AdminSessions::FormTokenMatches(const AdminSession& session, std::string_view token) const {
  return token.size() == session.form_token.size() &&
         sodium_memcmp(token.data(), session.form_token.data(), token.size()) == 0;
}

}  // namespace vantiquery
