// The line from the listener to one node process: a socket pair made at
// fork, one datagram an order. An order for the spy carries the sysop's own
// connection, so that the node writes its screen there without the
// listener in between.
#pragma once

#include <optional>
#include <string>

namespace pbhost {

enum class NodeOrder { Spy, HangUp };

struct NodeOrderMessage {
  NodeOrder order = NodeOrder::HangUp;
  std::string asked_by;  // for the log
  std::string reason;    // hang-up only; may be empty
  int fd = -1;           // spy only: the sysop's connection, now the receiver's
};

struct NodeChannel {
  int listener_end = -1;
  int node_end = -1;
};

// Both ends non-blocking and closed on exec; nullopt (errno set) when it fails.
std::optional<NodeChannel> make_node_channel();

// Never blocks: false when the node is not taking orders now.
bool send_node_order(int fd, const NodeOrderMessage& message);
// The next order, if one is waiting; a malformed one is dropped (with its descriptor).
std::optional<NodeOrderMessage> receive_node_order(int fd);

}  // namespace pbhost
