// Who calls from where: the count of calls per address group that the
// listener's limit per address reads.
#include <gtest/gtest.h>

#include "host/pbhost/server/calls/caller_hosts.h"

namespace pbhost {
namespace {

TEST(CallerHosts, TheLimitCountsEveryNodeOfAnAddressGroupButTheOneAsking) {
  CallerHosts hosts(4);
  hosts.set(1, "203.0.113.5", "203.0.113.5:1000");
  hosts.set(2, "203.0.113.5", "203.0.113.5");
  hosts.set(3, "198.51.100.1", "198.51.100.1:3");
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 2);
  EXPECT_EQ(hosts.calls_from("203.0.113.5", 2), 1);
  EXPECT_TRUE(within_address_limit(hosts, "203.0.113.5", 2, 2));
  EXPECT_FALSE(within_address_limit(hosts, "203.0.113.5", 2));
  EXPECT_EQ(hosts.peer(1), "203.0.113.5:1000");
  hosts.clear(1);
  EXPECT_EQ(hosts.peer(1), std::nullopt);
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 1);
  // Node numbers the table does not have change nothing.
  hosts.set(0, "203.0.113.5", "x");
  hosts.set(5, "203.0.113.5", "x");
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 1);
  EXPECT_EQ(hosts.peer(5), std::nullopt);
}

}  // namespace
}  // namespace pbhost
