// What else the listener watches besides its listening sockets.
#pragma once

#include <poll.h>

namespace pbhost {

class PollSource {
 public:
  virtual ~PollSource() = default;
  virtual int poll_fd() const = 0;  // -1: nothing to watch now
  virtual short poll_events() const { return POLLIN; }
  virtual void on_ready(short revents) = 0;      // never blocks
  virtual int timeout_ms() const { return -1; }  // when it wants a tick without input
  virtual void on_tick() {}
};

}  // namespace pbhost
