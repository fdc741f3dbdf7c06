// A caller's keys bounded in rate: bursts pass, a flood is dropped beyond
// the rate and read no faster than the intake bound, and a wait for a key
// still ends in its time.
#include <gtest/gtest.h>

#include <chrono>

#include "host/pbhost/caller/keys/key_rate_limit.h"

namespace pbhost {
namespace {

using Clock = std::chrono::steady_clock;

// A line with keys always waiting, as a flood is.
class Flood final : public KeySource {
 public:
  std::optional<unsigned char> read_key(int) override {
    ++read;
    return 'z';
  }
  bool ended() const override { return false; }
  long read = 0;
};

TEST(KeyRateLimit, PassesABurstThenDropsAFloodBeyondTheRateAndReadsItSlowly) {
  Flood flood;
  KeyRateLimit keys(flood, 50);
  int passed = 0;
  // A pasted line of up to two seconds' worth passes whole.
  for (int i = 0; i < 100; ++i) passed += keys.read_key(0).has_value() ? 1 : 0;
  EXPECT_EQ(passed, 100);

  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(500)) passed += keys.read_key(10).has_value() ? 1 : 0;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(passed, 100 + 50 * seconds + 5) << "beyond the burst, no more than the rate";
  EXPECT_GT(keys.dropped(), 0u);
  EXPECT_LE(flood.read, static_cast<long>(100 * kIntakeFactor + 50 * kIntakeFactor * seconds + 50))
      << "the line is read no faster than the intake bound";
}

TEST(KeyRateLimit, AWaitForAKeyEndsInItsTimeWhenTheIntakeIsSpent) {
  Flood flood;
  KeyRateLimit keys(flood, 1);  // a burst of 16, an intake of 256
  while (flood.read < 256) keys.read_key(0);
  EXPECT_EQ(keys.read_key(0), std::nullopt) << "nothing more is read at once";
  // It returns (the keys that come meanwhile are for later calls).
  keys.read_key(30);
  EXPECT_LE(flood.read, 257);
}

}  // namespace
}  // namespace pbhost
