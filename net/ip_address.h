// A caller's address as the defences see it: IPv4 or IPv6, with an IPv4
// address mapped into IPv6 (::ffff:a.b.c.d) taken as the IPv4 address it
// is, so that a dual-stack socket limits it as an IPv4 socket would.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4

  int bits() const { return v6 ? 128 : 32; }
  bool operator==(const IpAddress&) const = default;
};

// None for a socket address that is neither IPv4 nor IPv6.
std::optional<IpAddress> ip_of(const sockaddr_storage& address);
// A numeric address as in "192.0.2.7", "2001:db8::1" or "::ffff:192.0.2.7".
std::optional<IpAddress> parse_ip(std::string_view text);
std::string ip_text(const IpAddress& address);

// Keeps the first prefix bits and clears the rest.
IpAddress masked(const IpAddress& address, int prefix);

// Inline constexpr so that the node's re-check of a proxied caller groups
// as the listener does.
inline constexpr int kIpv6GroupPrefix = 64;

// What the per-address limits count: an IPv4 address itself, an IPv6
// address by its /64 (one subscriber's network, which hands out addresses
// freely), as in "192.0.2.7" or "2001:db8:1:2::/64".
std::string address_group(const IpAddress& address);
std::string address_group(const sockaddr_storage& address);

}  // namespace pbhost
