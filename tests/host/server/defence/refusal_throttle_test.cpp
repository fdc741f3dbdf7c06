// The refusals the log gets, on a fake clock: the first of a kind in full,
// then at most one count a minute while they go on, a fresh full line after
// a quiet minute, kinds apart, and a bound on the kinds kept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/pbhost/server/defence/refusal_throttle.h"

namespace pbhost {
namespace {

using Clock = RefusalThrottle::Clock;
using std::chrono::seconds;

TEST(RefusalThrottle, AFloodGetsOneLineAndThenACountAMinute) {
  RefusalThrottle throttle;
  Clock::time_point now{};
  int full = 0;
  std::vector<RefusalCount> counts;
  // Five minutes of a refusal every 10 ms, the tick looked at every second.
  for (int ms = 0; ms < 5 * 60'000; ms += 10) {
    now = Clock::time_point{} + std::chrono::milliseconds(ms);
    full += throttle.note("203.0.113.9", "rate-block", now) ? 1 : 0;
    if (ms % 1000 == 0) {
      for (auto& count : throttle.due(now)) counts.push_back(std::move(count));
    }
  }
  EXPECT_EQ(full, 1);
  ASSERT_EQ(counts.size(), 4u) << "one a minute, the fifth not yet due";
  std::uint64_t total = 1;
  for (const auto& count : counts) {
    EXPECT_EQ(count.address, "203.0.113.9");
    EXPECT_EQ(count.why, "rate-block");
    total += count.count;
  }
  now += seconds(61);
  for (const auto& count : throttle.due(now)) total += count.count;
  EXPECT_EQ(total, 5u * 60'000 / 10) << "every refusal is in a line or a count";
}

TEST(RefusalThrottle, KindsAreApartAndAQuietMinuteStartsAfresh) {
  RefusalThrottle throttle;
  const Clock::time_point t0{};
  EXPECT_TRUE(throttle.note("a", "rate-block", t0));
  EXPECT_TRUE(throttle.note("a", "busy", t0)) << "another reason is news";
  EXPECT_TRUE(throttle.note("b", "rate-block", t0)) << "another address is news";
  EXPECT_FALSE(throttle.note("a", "rate-block", t0 + seconds(1)));
  EXPECT_TRUE(throttle.due(t0 + seconds(59)).empty());
  EXPECT_EQ(throttle.due(t0 + seconds(60)), (std::vector<RefusalCount>{{"a", "rate-block", 1}}));
  EXPECT_EQ(throttle.next_due(), t0 + seconds(120));
  // Nothing more for a minute: forgotten, and the next is written in full.
  EXPECT_TRUE(throttle.due(t0 + seconds(120)).empty());
  EXPECT_FALSE(throttle.next_due().has_value());
  EXPECT_TRUE(throttle.note("a", "rate-block", t0 + seconds(121)));
}

TEST(RefusalThrottle, PastItsBoundNewAddressesCountAsOther) {
  RefusalThrottle throttle;
  const Clock::time_point t0{};
  for (std::size_t n = 0; n < RefusalThrottle::kMaxKinds; ++n) {
    EXPECT_TRUE(throttle.note("10.0.0." + std::to_string(n), "busy", t0));
  }
  EXPECT_TRUE(throttle.note("192.0.2.1", "busy", t0)) << "the first of the others";
  EXPECT_FALSE(throttle.note("192.0.2.2", "busy", t0));
  const auto counts = throttle.due(t0 + seconds(60));
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0], (RefusalCount{"other", "busy", 1}));
}

}  // namespace
}  // namespace pbhost
