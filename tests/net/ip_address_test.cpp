// The group a caller's address counts in: the IPv4 address, or the IPv6 /64.
#include <gtest/gtest.h>

#include "net/ip_address.h"
#include "tests/support/socket_address.h"

namespace pbhost {
namespace {

using test_support::socket_address;

TEST(AddressGroup, IsTheIpv4AddressOrTheIpv6Slash64) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // a dual-stack socket's IPv4 caller
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_group(socket_address(c.address)), c.group) << c.address;
    const auto parsed = parse_ip(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(address_group(*parsed), c.group) << c.address;
  }
  for (const char* bad : {"", "192.0.2", "192.0.2.7:23", "[::1]", "2001:db8::1/64", "host.example"}) {
    EXPECT_FALSE(parse_ip(bad)) << bad;
  }
}

}  // namespace
}  // namespace pbhost
