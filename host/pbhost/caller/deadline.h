// Waiting on a caller's line by a deadline rather than a length of time,
// so that a wait woken early goes on for only what is left.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pbhost {

// What is left until deadline, in whole milliseconds (rounded up, as
// poll() takes them), never negative.
inline int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace pbhost
