#include "net/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace pbhost {

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

IpAddress from_in6(const in6_addr& in6) {
  IpAddress ip;
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), in6.s6_addr)) {
    std::memcpy(ip.bytes.data(), in6.s6_addr + kMappedPrefix.size(), 4);
    return ip;
  }
  ip.v6 = true;
  std::memcpy(ip.bytes.data(), in6.s6_addr, 16);
  return ip;
}

}  // namespace

std::optional<IpAddress> ip_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    return ip;
  }
  if (address.ss_family == AF_INET6) return from_in6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  return std::nullopt;
}

std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
  const std::string z(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, z.c_str(), ip.bytes.data()) == 1) return ip;
  in6_addr in6{};
  if (::inet_pton(AF_INET6, z.c_str(), &in6) == 1) return from_in6(in6);
  return std::nullopt;
}

std::string ip_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
}

IpAddress masked(const IpAddress& address, int prefix) {
  IpAddress out = address;
  prefix = std::clamp(prefix, 0, address.bits());
  for (int byte = 0; byte < address.bits() / 8; ++byte) {
    const int keep = std::clamp(prefix - byte * 8, 0, 8);
    out.bytes[byte] &= static_cast<std::uint8_t>(0xFF00u >> keep);
  }
  return out;
}

std::string address_group(const IpAddress& address) {
  if (!address.v6) return ip_text(address);
  return ip_text(masked(address, kIpv6GroupPrefix)) + "/" + std::to_string(kIpv6GroupPrefix);
}

std::string address_group(const sockaddr_storage& address) {
  const auto ip = ip_of(address);
  return ip ? address_group(*ip) : std::string("unknown");
}

}  // namespace pbhost
