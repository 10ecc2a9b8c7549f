// Which client a request comes from, for the limits that are kept per client, and how it
// reached the site.
//
// The peer's address, unless the peer is one of the site's trusted proxies (a load
// balancer or a reverse proxy in front of the host): then the address its
// X-Forwarded-For header names last, walking back past the trusted proxies that added
// theirs. A header from any other peer is not looked at, so a client cannot name itself.
//
// Thread-safety: pure function.

#ifndef VANTIQUERY_HOST_SERVER_CLIENT_ADDRESS_H_
#define VANTIQUERY_HOST_SERVER_CLIENT_ADDRESS_H_

#include <string>
#include <vector>

#include "host/server/http_types.h"

namespace vantiquery {

std::string ClientAddress(const HttpRequest& request,
                          const std::vector<std::string>& trusted_proxies);

// Whether the client reached the site over https: the peer is one of the trusted proxies
// and the first scheme its X-Forwarded-Proto names (the one the proxy nearest the client
// wrote) is "https", in any case. From any other peer the header is not looked at: the
// host itself speaks plain HTTP.
bool ForwardedOverHttps(const HttpRequest& request,
                        const std::vector<std::string>& trusted_proxies);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_CLIENT_ADDRESS_H_
