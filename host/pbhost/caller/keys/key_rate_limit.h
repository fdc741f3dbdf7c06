// The caller's keys, bounded in rate: a caller may send up to `per_second`
// keys a second (with a burst of two seconds' worth, a pasted line); keys
// beyond that are dropped. What the line brings is read no faster than
// kIntakeFactor times that, so a flood waits in the kernel and TCP slows
// the sender down, instead of the node reading, parsing and dropping it at
// the speed of the network.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "host/pbhost/caller/caller_input.h"

namespace pbhost {

inline constexpr int kIntakeFactor = 16;

class KeyRateLimit final : public KeySource {
 public:
  using Clock = std::chrono::steady_clock;
  KeyRateLimit(KeySource& input, int per_second);

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return input_.ended(); }

  std::uint64_t dropped() const { return dropped_; }

 private:
  struct Bucket {
    double tokens;
    double capacity;
    double per_second;
    static Bucket full(double capacity, double per_second) { return {capacity, capacity, per_second}; }
    void refill(double seconds) { tokens = std::min(capacity, tokens + seconds * per_second); }
  };
  void refill();

  KeySource& input_;
  Bucket pass_;
  Bucket intake_;
  Clock::time_point refilled_;
  std::uint64_t dropped_ = 0;
};

}  // namespace pbhost
