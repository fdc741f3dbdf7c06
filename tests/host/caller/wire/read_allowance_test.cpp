// A line's read allowance on a fake clock: a burst is read at once, a
// flood no faster than the rate whatever the size of its reads, and an
// overdraft (a costly request) is paid back before more is read.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "host/pbhost/caller/wire/read_allowance.h"

namespace pbhost {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ReadAllowance, AFloodIsReadAtTheRateAfterItsBurst) {
  Clock::time_point now{};
  ReadAllowance allowance(1600, now);
  EXPECT_EQ(allowance.available(now), 3200u) << "two seconds' worth at once";
  std::size_t read = 0;
  // A reader that takes all it may every time it wakes, for ten seconds.
  const auto end = now + std::chrono::seconds(10);
  int wakes = 0;
  while (now < end) {
    const std::size_t n = std::min<std::size_t>(allowance.available(now), 512);
    allowance.take(n);
    read += n;
    const int wait = allowance.wait_ms(now);
    now += milliseconds(wait > 0 ? wait : 1);
    ++wakes;
  }
  EXPECT_LE(read, 3200u + 16'000u + 512u);
  EXPECT_GE(read, 3200u + 15'000u);
  EXPECT_LT(wakes, 10 * 40) << "batches, not a wake per byte";
}

TEST(ReadAllowance, AnOverdraftIsPaidBackBeforeMoreIsRead) {
  Clock::time_point now{};
  ReadAllowance allowance(1000, now);
  allowance.take(2000 + 3000);  // the burst and three seconds more
  EXPECT_EQ(allowance.available(now), 0u);
  EXPECT_GE(allowance.wait_ms(now), 3000);
  now += milliseconds(2900);
  EXPECT_EQ(allowance.available(now), 0u);
  now += milliseconds(200);
  EXPECT_GT(allowance.available(now), 0u);
}

TEST(ReadAllowance, ZeroIsNoBoundAndTheBurstHasAFloor) {
  Clock::time_point now{};
  ReadAllowance none(0, now);
  none.take(1'000'000);
  EXPECT_EQ(none.available(now), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(none.wait_ms(now), 0);
  ReadAllowance slow(10, now);
  EXPECT_EQ(slow.available(now), 1024u) << "an opening's answers fit even at a low rate";
  // An idle line fills to its burst, no further.
  slow.take(1024);
  now += std::chrono::hours(1);
  EXPECT_EQ(slow.available(now), 1024u);
}

}  // namespace
}  // namespace pbhost
