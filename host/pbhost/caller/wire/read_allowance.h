// How many bytes a caller's line may read now: a byte bucket that fills
// at a steady rate, with two seconds' worth of burst. A line that has used
// its allowance leaves what comes next in the kernel, so TCP slows the
// sender down; every byte counts, whatever it carries (keys, telnet
// commands, a window change), so no kind of input is read faster.
// A pure unit: the time is always given.
#pragma once

#include <chrono>
#include <cstddef>

namespace pbhost {

class ReadAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  // per_second 0: no bound.
  ReadAllowance(std::size_t per_second, Clock::time_point now);

  [[nodiscard]] bool bounded() const { return per_second_ > 0; }
  // Bytes that may be read at now: none until a batch's worth has come
  // back (SIZE_MAX when unbounded).
  [[nodiscard]] std::size_t available(Clock::time_point now);
  // What was read (or what a request costs); may overdraw the allowance.
  void take(std::size_t bytes);
  // Milliseconds from now until a batch may be read again (0: now).
  [[nodiscard]] int wait_ms(Clock::time_point now);

 private:
  void refill(Clock::time_point now);

  double per_second_;
  double capacity_;
  double tokens_;
  Clock::time_point refilled_;
};

}  // namespace pbhost
