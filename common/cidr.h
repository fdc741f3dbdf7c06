// An IPv4 or IPv6 network in CIDR notation ("10.0.0.0/8", "::1/128", a
// bare address being the one address), and whether an address lies in it.
// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) counts as the IPv4 one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
  bool operator==(const IpAddress&) const = default;
};

// A numeric address; nullopt for anything else.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// "192.0.2.1" or "2001:db8::1".
std::string ip_text(const IpAddress& address);

struct Cidr {
  IpAddress network;
  int prefix_bits = 0;
  bool contains(const IpAddress& address) const;
};

std::optional<Cidr> parse_cidr(std::string_view text);

bool any_contains(const std::vector<Cidr>& networks, const IpAddress& address);

}  // namespace common
