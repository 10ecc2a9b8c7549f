// Routes: how a request to a search engine leaves the site.
//
//   "direct"                     the system's own way out
//   "bind:ADDRESS"               from a local source address (IPv4 or IPv6) the connection
//                                is bound to
//   "http://HOST:PORT"           through a proxy: http, https, socks5 (names resolved here)
//   "socks5h://HOST:PORT"        or socks5h (names resolved by the proxy), optionally with
//   "http://USER:${NAME}@HOST:PORT"    a login: the user percent-encoded as in any address,
//                                      the password the environment variable NAME's value
//
// A secret is never kept in site.toml: a password written out in a route is refused, and
// one named is read from the environment when the route is read.
//
// An engine counts requests per source address, so its requests are spread over its routes
// and its limits hold per route. A proxy's login is a secret: a route is shown, logged and
// compared by its name, which never holds it.
//
// Thread-safety: values and pure functions.

#ifndef VANTIQUERY_HOST_CONFIG_OUTGOING_ROUTE_H_
#define VANTIQUERY_HOST_CONFIG_OUTGOING_ROUTE_H_

#include <string>
#include <string_view>

#include "src/frame/result.h"

namespace vantiquery {

struct OutgoingRoute {
  enum class Kind { kDirect, kBind, kProxy };
  Kind kind = Kind::kDirect;
  // kBind: the local address; kProxy: the proxy, "scheme://host:port".
  std::string address;
  // kProxy: its login, decoded; "" when there is none. The password is a secret.
  std::string user;
  std::string password;
  // What is shown and logged: "direct", "bind:127.0.0.2", "http://proxy.example:3128".
  std::string name = "direct";
};

// `text` read as a route, its password taken from the environment. Fails saying what is
// wrong with it (a password written out, a variable not set), without repeating a password.
Result<OutgoingRoute> ParseOutgoingRoute(std::string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_OUTGOING_ROUTE_H_
