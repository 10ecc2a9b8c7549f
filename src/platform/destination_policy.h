// Which network addresses a fetch may connect to when it must stay on the public internet.
//
// A page that fetches an address taken from the request (the snapshot) must not be usable
// to reach the site's own network. The HTTP client checks, when this policy is on, the
// address it is about to connect to, after name resolution and for every connection a
// redirect opens, and refuses the ones that are not public.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_PLATFORM_DESTINATION_POLICY_H_
#define VANTIQUERY_SRC_PLATFORM_DESTINATION_POLICY_H_

#include <sys/socket.h>

#include <optional>
#include <string>

namespace vantiquery {

// Why `address` is not a public destination ("127.0.0.1 is a loopback address"), or
// nothing when it is one. Refused: unspecified, loopback, private (RFC 1918, unique local
// fc00::/7), shared (100.64.0.0/10), link-local, multicast, broadcast, reserved and
// documentation ranges, and IPv4 addresses embedded in IPv6 (mapped, NAT64, 6to4) that are
// refused themselves. Families other than IPv4 and IPv6 are refused.
std::optional<std::string> NonPublicDestination(const sockaddr* address, socklen_t length);

// The same for an address in text form ("10.1.2.3", "::1"); text that is not an address
// is refused.
std::optional<std::string> NonPublicDestination(const std::string& address);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_DESTINATION_POLICY_H_
