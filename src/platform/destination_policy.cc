/*
 * Decides whether a socket address or an address in text form lies outside the public internet,
 * and says why. Both entry points reduce their input to a host-order IPv4 number or a 16-byte IPv6
 * address and pass it to the check for that family. The IPv6 check hands embedded IPv4 addresses
 * to the IPv4 one, so both share a single range table. An empty result means public: an IP address
 * that matches no rule is let through, while input that is not an IP address gets a reason.
 */
#include "src/platform/destination_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vantiquery {
namespace {

// `network` is in host byte order with the bits past `prefix` zero, or the masked comparison could
// never match. `kind` carries its article because it ends the sentence "<address> is <kind>".
struct Ipv4Range {
  uint32_t network;
  int prefix;
  const char* kind;
};

constexpr uint32_t Ipv4(int a, int b, int c, int d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}

// The first match wins, so where ranges overlap the order decides the wording, not whether the
// address is refused.
constexpr std::array<Ipv4Range, 16> kNonPublicIpv4 = {{
    {Ipv4(0, 0, 0, 0), 8, "an unspecified address"},
    {Ipv4(10, 0, 0, 0), 8, "a private address"},
    {Ipv4(100, 64, 0, 0), 10, "a shared address"},
    {Ipv4(127, 0, 0, 0), 8, "a loopback address"},
    {Ipv4(169, 254, 0, 0), 16, "a link-local address"},
    {Ipv4(172, 16, 0, 0), 12, "a private address"},
    {Ipv4(192, 0, 0, 0), 24, "a reserved address"},
    {Ipv4(192, 0, 2, 0), 24, "a documentation address"},
    {Ipv4(192, 88, 99, 0), 24, "a reserved address"},
    {Ipv4(192, 168, 0, 0), 16, "a private address"},
    {Ipv4(198, 18, 0, 0), 15, "a benchmarking address"},
    {Ipv4(198, 51, 100, 0), 24, "a documentation address"},
    {Ipv4(203, 0, 113, 0), 24, "a documentation address"},
    {Ipv4(224, 0, 0, 0), 4, "a multicast address"},
    {Ipv4(255, 255, 255, 255), 32, "a broadcast address"},  // before the range that holds it
    {Ipv4(240, 0, 0, 0), 4, "a reserved address"},
}};

std::string Ipv4Text(uint32_t address) {
  in_addr raw{};
  raw.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

std::optional<std::string> CheckIpv4(uint32_t address) {
  for (const Ipv4Range& range : kNonPublicIpv4) {
    const uint32_t mask = range.prefix == 0 ? 0 : ~uint32_t{0} << (32 - range.prefix);
    if ((address & mask) == range.network) return Ipv4Text(address) + " is " + range.kind;
  }
  return std::nullopt;
}

// Shifts put the first byte highest on any machine, giving host order without an aligned read.
uint32_t Ipv4At(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// Has no length to check against: `bytes` must hold at least as many bytes as `prefix`.
bool HasPrefix(const uint8_t* bytes, std::initializer_list<uint8_t> prefix) {
  size_t i = 0;
  for (const uint8_t byte : prefix) {
    if (bytes[i++] != byte) return false;
  }
  return true;
}

std::optional<std::string> CheckIpv6(const in6_addr& address) {
  const uint8_t* b = address.s6_addr;
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &address, text, sizeof text);
  const std::string name = text;
  static constexpr uint8_t kZero[16] = {};
  // Comes before the embedded forms, since ::1 also has twelve leading zero bytes and would be
  // reported as carrying 0.0.0.1.
  if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) {
    return name + (b[15] == 0 ? " is an unspecified address" : " is a loopback address");
  }
  // IPv4 addresses carried inside IPv6 reach the IPv4 host: judge that one.
  const bool mapped = HasPrefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  const bool compatible = std::memcmp(b, kZero, 12) == 0;
  const bool translated = HasPrefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
  const bool nat64 = HasPrefix(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0});
  if (mapped || compatible || translated || nat64) {
    if (auto reason = CheckIpv4(Ipv4At(b + 12))) return name + " carries " + *reason;
    return std::nullopt;
  }
  // Local-use NAT64 (64:ff9b:1::/48) reaches whatever the local translator is set up to
  // reach, and Teredo (2001::/32) an IPv4 host whose address is hidden in the IPv6 one:
  // neither can be judged as public.
  if (HasPrefix(b, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01})) {
    return name + " is a local-use NAT64 address";
  }
  if (HasPrefix(b, {0x20, 0x01, 0x00, 0x00})) return name + " is a Teredo address";
  if (HasPrefix(b, {0x20, 0x02})) {  // 6to4
    // 6to4 keeps the IPv4 address right after the two prefix bytes: 2002:a00:1:: carries 10.0.0.1.
    if (auto reason = CheckIpv4(Ipv4At(b + 2))) return name + " carries " + *reason;
    return std::nullopt;
  }
  // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
  if ((b[0] & 0xFE) == 0xFC) return name + " is a private address";
  // Only the top two bits of the second byte count: fe80 to febf here, fec0 to feff on the next
  // line.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return name + " is a link-local address";
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return name + " is a site-local address";
  if (b[0] == 0xFF) return name + " is a multicast address";
  if (HasPrefix(b, {0x20, 0x01, 0x0D, 0xB8})) return name + " is a documentation address";
  if (HasPrefix(b, {0x01, 0x00, 0, 0, 0, 0, 0, 0})) return name + " is a discard address";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NonPublicDestination(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return "no address";
  // The length is checked before the cast, so a truncated address is refused instead of being read
  // past its end.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    return CheckIpv4(ntohl(ipv4->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    return CheckIpv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return "an address of family " + std::to_string(address->sa_family) + " is not an IP address";
}

// Nothing is resolved here, so a host name is refused like any other text that does not parse.
std::optional<std::string> NonPublicDestination(const std::string& address) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, address.c_str(), &ipv4) == 1) return CheckIpv4(ntohl(ipv4.s_addr));
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, address.c_str(), &ipv6) == 1) return CheckIpv6(ipv6);
  return "'" + address + "' is not an IP address";
}

}  // namespace vantiquery
