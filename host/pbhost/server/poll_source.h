// Something besides its listening sockets that the node server watches
// (the sysop's control socket, the status page, ...). The listener polls
// every source with its own descriptors and never waits on one: a source
// does only what its descriptor has ready.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pbhost {

class PollSource {
 public:
  virtual ~PollSource() = default;
  // -1: nothing to watch now.
  virtual int poll_fd() const = 0;
  virtual short poll_events() const { return POLLIN; }
  // Never blocks.
  virtual void on_ready(short revents) = 0;
  // When it wants a tick without input (-1: never).
  virtual int timeout_ms() const { return -1; }
  virtual void on_tick() {}
  // In a node process just forked: the source's descriptors are the
  // listener's, not the node's to keep.
  virtual void close_in_node() {}
};

// A timeout_ms() for a tick at deadline: rounded up, so that the tick finds
// it passed, and at most a minute.
inline int ms_until(std::chrono::steady_clock::time_point deadline,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// The sooner of two timeout_ms() values, -1 being never.
inline int sooner(int a_ms, int b_ms) { return a_ms < 0 ? b_ms : b_ms < 0 ? a_ms : std::min(a_ms, b_ms); }

}  // namespace pbhost
