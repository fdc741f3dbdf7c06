// The host's clock in milliseconds since the session started: real
// (monotonic) time, or virtual time that only moves when told to.
#pragma once

#include <chrono>
#include <cstdint>

namespace pbhost {

class HostClock {
 public:
  explicit HostClock(bool virtual_time);

  bool is_virtual() const { return virtual_; }
  std::int64_t now_ms() const;
  // Virtual time only; never moves backwards.
  void advance_to(std::int64_t ms);

 private:
  bool virtual_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t virtual_ms_ = 0;
};

}  // namespace pbhost
