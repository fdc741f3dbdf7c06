#include "host/pbhost/caller/keys/key_rate_limit.h"

#include <algorithm>
#include <thread>

#include "host/pbhost/caller/deadline.h"
#include "host/pbhost/metrics/board_counters.h"

namespace pbhost {

namespace {

// The smallest burst, so that a low rate still takes a cursor key's
// escape sequence whole.
constexpr double kMinBurst = 16;
// A flood is read in this many batches a second, not key by key: each
// wake of the node costs more than the keys it reads.
constexpr double kIntakeWakesPerSecond = 20;

double burst_of(double per_second) { return std::max(2 * per_second, kMinBurst); }

}  // namespace

KeyRateLimit::KeyRateLimit(KeySource& input, int per_second)
    : input_(input),
      pass_(Bucket::full(burst_of(per_second), per_second)),
      intake_(Bucket::full(burst_of(per_second) * kIntakeFactor, static_cast<double>(per_second) * kIntakeFactor)),
      refilled_(Clock::now()) {}

void KeyRateLimit::refill() {
  const auto now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  pass_.refill(seconds);
  intake_.refill(seconds);
}

std::optional<unsigned char> KeyRateLimit::read_key(int timeout_ms) {
  const KeyWait limit(timeout_ms);
  for (;;) {
    refill();
    const auto now = Clock::now();
    const int left = limit.left_ms();
    if (intake_.tokens < 1) {
      if (left == 0) return std::nullopt;
      const double batch = std::max(1.0, intake_.per_second / kIntakeWakesPerSecond);
      const auto refilled_in = std::chrono::duration<double>((batch - intake_.tokens) / intake_.per_second);
      auto until = now + std::chrono::ceil<std::chrono::milliseconds>(refilled_in);
      if (limit.bounded()) until = std::min(until, limit.deadline());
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
