// When a caller who takes no output is dropped, on any transport: once
// more than max_backlog bytes wait for them, or once none of it has reached
// them for max_stall_ms. A line never waits on output, so this is what keeps
// a caller who stopped reading from holding a node.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pbhost {

class BacklogWatch {
 public:
  using Clock = std::chrono::steady_clock;
  BacklogWatch(std::size_t max_backlog, int max_stall_ms)
      : max_backlog_(max_backlog), max_stall_(max_stall_ms), last_progress_(Clock::now()) {}

  // queued: bytes still the line's own; in_socket: of handed_over (all bytes
  // the socket has taken so far), those the caller has not received yet.
  bool too_far_behind(std::size_t queued, std::size_t in_socket, std::uint64_t handed_over) {
    const auto now = Clock::now();
    const std::uint64_t delivered = handed_over - std::min<std::uint64_t>(handed_over, in_socket);
    if (queued + in_socket == 0 || delivered > delivered_) last_progress_ = now;
    delivered_ = std::max(delivered_, delivered);
    return queued + in_socket > max_backlog_ || now - last_progress_ > max_stall_;
  }

 private:
  std::size_t max_backlog_;
  std::chrono::milliseconds max_stall_;
  std::uint64_t delivered_ = 0;
  Clock::time_point last_progress_;  // when the caller last took output, or none waited
};

}  // namespace pbhost
