/*
 * Works out who the client is and which scheme it used when proxies stand in front. Both functions
 * first look up the socket's peer in the proxy list and ignore forwarding headers if it is absent.
 */
#include "host/server/client_address.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Compares exact text, so another spelling of the same address does not match, and an empty list
// matches nothing.
bool Trusted(std::string_view address, const std::vector<std::string>& trusted_proxies) {
  return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) !=
         trusted_proxies.end();
}

}  // namespace

std::string ClientAddress(const HttpRequest& request,
                          const std::vector<std::string>& trusted_proxies) {
  std::string client = request.remote_address;
  if (!Trusted(client, trusted_proxies)) return client;
  // Every X-Forwarded-For header, in order, is one list; its last entries were added by
  // the proxies nearest the host.
  std::vector<std::string_view> hops;
  for (const auto& [name, value] : request.headers) {
    if (!HeaderTextEquals(name, "X-Forwarded-For")) continue;
    std::string_view list = value;
    while (!list.empty()) {
      // Without a comma, npos makes substr take the whole rest. "a,,b" gives an empty middle hop.
      const size_t comma = list.find(',');
      hops.push_back(TrimBlanks(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  // With p1 as peer, p1 and p2 listed, and "x, c, p2" received, the walk passes p2 and stops at c;
  // x is never considered. If every hop is listed, the leftmost is returned.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    // The client stays the last hop accepted, or the peer.
    if (hop->empty()) break;  // a list that does not parse ends the walk
    client = std::string(*hop);
    if (!Trusted(client, trusted_proxies)) break;
  }
  return client;
}

bool ForwardedOverHttps(const HttpRequest& request,
                        const std::vector<std::string>& trusted_proxies) {
  if (!Trusted(request.remote_address, trusted_proxies)) return false;
  const std::optional<std::string_view> schemes = request.Header("X-Forwarded-Proto");
  if (!schemes) return false;
  // "https, http" yields "https"; a lone value is taken whole.
  return HeaderTextEquals(TrimBlanks(schemes->substr(0, schemes->find(','))), "https");
}

}  // namespace vantiquery
