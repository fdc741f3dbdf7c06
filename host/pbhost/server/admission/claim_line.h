// The line between the listener and a node process whose caller is logging
// on: a socket pair made at fork. When the caller gives a name, the node
// asks for a node (one datagram) and waits for the listener's answer (one
// datagram): the node number with its lock, which the node holds from then
// on, or what the caller is told instead.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "host/pbhost/server/admission/node_at_logon.h"

namespace pbhost {

struct ClaimLine {
  int listener_end = -1;  // non-blocking
  int node_end = -1;
};

struct ClaimAnswer {
  int node = 0;      // 0: none
  std::string text;  // when there is none
  int lock_fd = -1;  // the node's lock (node_locks.h), now the node's to hold until it ends
};

// Both ends closed on exec; nullopt (errno set) when it fails.
[[nodiscard]] std::optional<ClaimLine> make_claim_line();

// The node's side: nullopt when the listener did not answer in time or is gone.
[[nodiscard]] std::optional<ClaimAnswer> ask_for_node(int fd, const LogOnAsk& ask, std::chrono::milliseconds wait);

// The listener's side: the ask waiting on fd, if one is; a malformed one is dropped.
[[nodiscard]] std::optional<LogOnAsk> read_node_ask(int fd);
// The answer's lock goes with it; the listener closes its own copy.
void answer_node_ask(int fd, const ClaimAnswer& answer);

}  // namespace pbhost
