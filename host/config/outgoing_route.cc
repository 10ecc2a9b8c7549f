#include "host/config/outgoing_route.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "host/encoding/query_string.h"
#include "src/frame/percent_encoding.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::array<std::string_view, 4> kProxySchemes = {"http", "https", "socks5", "socks5h"};

bool IsIpAddress(const std::string& text) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// A host name or address of a proxy: letters, digits, ".", "-", or a bracketed IPv6
// address.
bool IsProxyHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return IsIpAddress(std::string(host.substr(1, host.size() - 2)));
  }
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return IsAsciiAlphanumeric(c) || c == '.' || c == '-';
  });
}

// NAME of "${NAME}", a name of an environment variable (letters, digits, "_", not a digit
// first); nothing for any other text.
std::optional<std::string> EnvironmentName(std::string_view text) {
  if (text.size() < 4 || !text.starts_with("${") || !text.ends_with("}")) return std::nullopt;
  const std::string_view name = text.substr(2, text.size() - 3);
  const bool valid = !(name[0] >= '0' && name[0] <= '9') &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) {
                       return IsAsciiAlphanumeric(c) || c == '_';
                     });
  if (!valid) return std::nullopt;
  return std::string(name);
}

}  // namespace

Result<OutgoingRoute> ParseOutgoingRoute(std::string_view text) {
  OutgoingRoute route;
  if (text == "direct") {
    route.name = "direct";
    return route;
  }
  if (text.starts_with("bind:")) {
    route.kind = OutgoingRoute::Kind::kBind;
    route.address = std::string(text.substr(5));
    if (!IsIpAddress(route.address)) {
      return Failure("\"" + std::string(text) + "\" binds to no IPv4 or IPv6 address");
    }
    route.name = std::string(text);
    return route;
  }
  const size_t scheme_end = text.find("://");
  const std::string_view scheme =
      scheme_end == std::string_view::npos ? std::string_view() : text.substr(0, scheme_end);
  bool known = false;
  for (const std::string_view proxy : kProxySchemes) known = known || scheme == proxy;
  if (!known) {
    // Only the scheme, or what stands before the first ":" or "@", is repeated: never what
    // may be a user and a password.
    const std::string_view shown = scheme_end != std::string_view::npos
                                       ? text.substr(0, scheme_end + 3)
                                       : text.substr(0, std::min(text.find(':'), text.find('@')));
    return Failure(
        "a route is \"direct\", \"bind:ADDRESS\" or a proxy (http, https, socks5, "
        "socks5h://HOST:PORT), not \"" +
        std::string(shown) + "...\"");
  }
  std::string_view rest = text.substr(scheme_end + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const size_t at = rest.rfind('@');
  std::optional<std::string_view> password;  // as written: "${NAME}"
  if (at != std::string_view::npos) {
    const std::string_view login = rest.substr(0, at);
    const size_t colon = login.find(':');
    route.user = PercentDecodePath(login.substr(0, colon));
    if (colon != std::string_view::npos) password = login.substr(colon + 1);
    rest = rest.substr(at + 1);
  }
  const std::string shown = std::string(scheme) + "://" + std::string(rest);
  const size_t port_at = rest.rfind(':');
  if (port_at == std::string_view::npos || !IsProxyHost(rest.substr(0, port_at)) ||
      ParseDecimal(rest.substr(port_at + 1), 65535).value_or(0) == 0) {
    return Failure("the proxy \"" + shown + "\" is not HOST:PORT (a port from 1 to 65535)");
  }
  if (password) {
    // A secret is never kept in site.toml: the password is named, and read from the
    // environment.
    const std::optional<std::string> name = EnvironmentName(*password);
    if (!name) {
      return Failure("the proxy \"" + shown +
                     "\" has its password written out: write it as ${NAME} and set the "
                     "environment variable NAME to it (a password is never kept in site.toml)");
    }
    const char* value = std::getenv(name->c_str());
    if (value == nullptr) {
      return Failure("the proxy \"" + shown +
                     "\" takes its password from the environment variable " + *name +
                     ", which is not set");
    }
    route.password = value;
  }
  // The login is handed on as a C string: a NUL in it would cut it short unseen.
  if (route.user.find('\0') != std::string::npos ||
      route.password.find('\0') != std::string::npos) {
    return Failure("the login of the proxy \"" + shown + "\" holds a NUL (%00)");
  }
  if (route.user.empty() && !route.password.empty()) {
    return Failure("the proxy \"" + shown + "\" has a password without a user");
  }
  route.kind = OutgoingRoute::Kind::kProxy;
  route.address = shown;
  route.name = shown;
  return route;
}

}  // namespace vantiquery
