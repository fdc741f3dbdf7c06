// What a listener hands to the program it execs in its own place (an
// upgrade): the descriptors it keeps open across the exec (listening
// sockets, the console's and the status server's sockets, the shared
// memory of the node table, the callers' addresses and the counters) and
// what it knows of each node it serves. The node processes stay its
// children, since the exec keeps the process; the new program adopts them.
//
// It travels as lines of text in a memfd whose number the environment
// variable PBHOST_HANDOVER gives. The new program reads it once, bounded,
// closes it and unsets the variable, so that nothing it starts takes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/caller/transport.h"

namespace pbhost {

// Raised whenever the text or the layout of any shared memory above changes:
// a program of another version is not upgraded to, it is restarted.
inline constexpr int kHandoverVersion = 1;
inline constexpr std::string_view kHandoverVariable = "PBHOST_HANDOVER";

struct HandedSocket {
  int fd = -1;
  Transport transport = Transport::Telnet;
  bool plain = false;
  std::string where;  // as the log gives it: 127.0.0.1:2323
};

struct HandedNode {
  int node = 0;
  pid_t pid = 0;
  Transport transport = Transport::Telnet;
  int channel = -1;             // the console's line to it; -1: none
  std::int64_t started_ns = 0;  // on the steady clock, which the exec keeps
  std::string host;             // the address group it counts against; empty: behind a proxy
  std::string peer;             // host:port, as the log gives it
};

struct Handover {
  std::vector<HandedSocket> sockets;
  int control_fd = -1;  // -1: no console
  dev_t control_device = 0;
  ino_t control_inode = 0;
  int status_fd = -1;  // -1: no status server
  int table_fd = -1;
  int hosts_fd = -1;
  int counters_fd = -1;
  std::vector<HandedNode> nodes;

  // Every descriptor named above, once each.
  [[nodiscard]] std::vector<int> descriptors() const;
};

[[nodiscard]] std::string handover_text(const Handover& handover);
// nullopt, with why, for text of another version or anything malformed.
[[nodiscard]] std::optional<Handover> parse_handover(std::string_view text, std::string& why);

// What the program at hand says of itself to an upgrade's check, for a
// listener of board_nodes nodes: equal lines, and the handover fits.
[[nodiscard]] std::string handover_signature(int board_nodes);

// A memfd holding the text, at its start and open across exec; -1 with why.
[[nodiscard]] int write_handover(const Handover& handover, std::string& why);
// The handover this process was started with, read from the environment
// and checked (each descriptor open); nullopt with why empty when there
// is none. Its descriptors are made close-on-exec again.
[[nodiscard]] std::optional<Handover> take_handover(std::string& why);

}  // namespace pbhost
