#include "host/harvest/harvest_token.h"

#include "host/admin/signed_token.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// What binds a harvest token to its use: no other token of the site's is one.
const TokenBinding& HarvestBinding() {
  static const TokenBinding binding{"harvest.", ""};
  return binding;
}

}  // namespace

std::string HarvestTokens::Issue(std::u16string_view code,
                                 std::chrono::system_clock::time_point expires) const {
  const int64_t expiry =
      std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
  return SignToken(key_, HarvestBinding(), expiry, Utf16ToUtf8(code));
}

bool HarvestTokens::Verify(std::string_view token, std::u16string_view code,
                           std::chrono::system_clock::time_point now) const {
  const std::optional<SignedToken> parts = ParseSignedToken(token);
  if (!parts || parts->field != Utf16ToUtf8(code) ||
      !TokenTagHolds(key_, HarvestBinding(), *parts)) {
    return false;
  }
  return std::chrono::system_clock::time_point(std::chrono::seconds(parts->expiry)) > now;
}

std::string HarvestCookieName(std::u16string_view code) {
  return "vq_harvest_" + Utf16ToUtf8(code);
}

}  // namespace vantiquery
