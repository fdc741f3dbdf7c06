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

// A read_key's timeout_ms (-1: no bound, 0: no wait) as a deadline, for a
// read that waits on its source more than once.
class KeyWait {
 public:
  explicit KeyWait(int timeout_ms)
      : bounded_(timeout_ms >= 0),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0))) {}
  bool bounded() const { return bounded_; }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // What to pass on to the next wait: -1 when unbounded.
  int left_ms() const { return bounded_ ? remaining_ms(deadline_) : -1; }

 private:
  bool bounded_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace pbhost
