// Something besides its listening sockets that the node server watches
// (the sysop's control socket, the status page, ...). The listener polls
// every source with its own descriptors and never waits on one: a source
// does only what its descriptor has ready.
#pragma once

#include <poll.h>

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

}  // namespace pbhost
