#include "host/pbhost/caller/host_clock.h"

#include <algorithm>

namespace pbhost {

HostClock::HostClock(bool virtual_time) : virtual_(virtual_time), start_(std::chrono::steady_clock::now()) {}

std::int64_t HostClock::now_ms() const {
  if (virtual_) return virtual_ms_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void HostClock::advance_to(std::int64_t ms) { virtual_ms_ = std::max(virtual_ms_, ms); }

}  // namespace pbhost
