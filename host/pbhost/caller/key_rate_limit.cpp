#include "host/pbhost/caller/key_rate_limit.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "host/pbhost/metrics/board_counters.h"

namespace pbhost {

namespace {

// The smallest burst, so that a low rate still takes a cursor key's
// escape sequence whole.
constexpr double kMinBurst = 16;
// A flood is read in this many batches a second, not key by key: each
// wake of the node costs more than the keys it reads.
constexpr double kIntakeWakesPerSecond = 20;

}  // namespace

KeyRateLimit::KeyRateLimit(KeySource& input, int per_second)
    : input_(input),
      pass_{std::max(2.0 * per_second, kMinBurst), std::max(2.0 * per_second, kMinBurst), static_cast<double>(per_second)},
      intake_{std::max(2.0 * per_second, kMinBurst) * kIntakeFactor, std::max(2.0 * per_second, kMinBurst) * kIntakeFactor,
              static_cast<double>(per_second) * kIntakeFactor},
      refilled_(Clock::now()) {}

void KeyRateLimit::refill() {
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  pass_.refill(seconds);
  intake_.refill(seconds);
}

std::optional<unsigned char> KeyRateLimit::read_key(int timeout_ms) {
  const bool forever = timeout_ms < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    refill();
    const auto now = Clock::now();
    const int left = forever ? -1
                             : static_cast<int>(std::max<std::int64_t>(
                                   0, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
    if (intake_.tokens < 1) {
      if (left == 0) return std::nullopt;
      const double batch = std::max(1.0, intake_.per_second / kIntakeWakesPerSecond);
      const auto wait = std::chrono::duration<double>((batch - intake_.tokens) / intake_.per_second);
      auto until = now + std::chrono::ceil<std::chrono::milliseconds>(wait);
      if (!forever) until = std::min(until, deadline);
      std::this_thread::sleep_until(until);
      continue;
    }
    const auto key = input_.read_key(left);
    if (!key) return std::nullopt;
    intake_.tokens -= 1;
    if (pass_.tokens >= 1) {
      pass_.tokens -= 1;
      return key;
    }
    ++dropped_;
    metrics::count(metrics::Count::KeysDropped);
  }
}

}  // namespace pbhost
