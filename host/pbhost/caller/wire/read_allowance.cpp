#include "host/pbhost/caller/wire/read_allowance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pbhost {

namespace {

// The smallest burst: a telnet opening's answers or a terminal probe's
// reply always arrive whole.
constexpr double kMinBurst = 1024;
// A line out of allowance waits for this many batches a second, not byte
// by byte: each wake of the node costs more than the bytes it reads.
constexpr double kBatchesPerSecond = 20;

}  // namespace

ReadAllowance::ReadAllowance(std::size_t per_second, Clock::time_point now)
    : per_second_(static_cast<double>(per_second)),
      capacity_(std::max(2 * per_second_, kMinBurst)),
      tokens_(capacity_),
      refilled_(now) {}

void ReadAllowance::refill(Clock::time_point now) {
  if (now <= refilled_) return;
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  tokens_ = std::min(capacity_, tokens_ + seconds * per_second_);
}

std::size_t ReadAllowance::available(Clock::time_point now) {
  if (!bounded()) return std::numeric_limits<std::size_t>::max();
  return wait_ms(now) > 0 ? 0 : static_cast<std::size_t>(tokens_);
}

void ReadAllowance::take(std::size_t bytes) {
  if (bounded()) tokens_ -= static_cast<double>(bytes);
}

int ReadAllowance::wait_ms(Clock::time_point now) {
  if (!bounded()) return 0;
  refill(now);
  const double batch = std::max(1.0, std::min(capacity_, per_second_ / kBatchesPerSecond));
  if (tokens_ >= batch) return 0;
  return static_cast<int>(std::ceil((batch - tokens_) * 1000.0 / per_second_));
}

}  // namespace pbhost
