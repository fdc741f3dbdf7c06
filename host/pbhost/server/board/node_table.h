// Who is on which node of the board: one slot per node in memory that the
// listener maps before it forks, so that every node process sees the same
// table. It is the one place that knows who is where: the node list, the
// sysop's tools and the notices all read it. The listener's own nodes
// (first to last) are claimed and freed by the listener (also those of a
// node that died) and written by their node processes; the board's other
// nodes are copied in by the listener from the shared node status files.
// Readers never block a writer: a slot read while it changes is read again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_region.h"
#include "host/pbhost/node/logon_prompt.h"
#include "host/pbhost/node/node_messenger.h"

namespace pbhost {

// LoggingOff: the caller is leaving; no more notices for them.
enum class NodeState : std::uint32_t { Free, LoggingOn, Online, LoggingOff };

struct NodeEntry {
  int node = 0;
  NodeState state = NodeState::Free;
  std::string user = {};  // when Online or LoggingOff
  std::time_t since = 0;
  std::uint32_t session = 0;   // a new one for every call the node takes
  std::string transport = {};  // "telnet", "ssh", "web"
  std::string address = {};    // the caller's, as the sysop's log gives it
  std::string terminal = {};   // the terminal type, empty when it said none
  std::string charset = {};    // "cp437" or "utf8" once the session knows
  std::time_t last_key = 0;    // 0: no key yet
  pid_t pid = 0;               // the node process, on its machine
  std::string machine = {};    // empty: this machine
};

// What the listener knows of a call when it claims a node for it.
struct CallInfo {
  std::string_view transport = "telnet";
  std::string_view address;
};

class NodeTable : public NodeRoster {
 public:
  // Slots for nodes 1 to board_nodes, all free, this listener's from first
  // to last; throws std::system_error when it cannot be mapped. With
  // adopt_fd, the table an earlier program of this process handed over
  // (memory_fd), as its nodes left it.
  NodeTable(int board_nodes, int first, int last, int adopt_fd = -1);
  explicit NodeTable(int nodes) : NodeTable(nodes, 1, nodes) {}
  ~NodeTable() override;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  int size() const { return nodes_; }
  int memory_fd() const { return region_.fd(); }
  [[nodiscard]] static std::size_t bytes_for(int board_nodes);
  int first() const { return first_; }
  int last() const { return last_; }
  bool local(int node) const { return node >= first_ && node <= last_; }

  // The lowest free node of this listener that may_take accepts, now
  // taken (LoggingOn); none when all are busy.
  std::optional<int> claim(std::time_t now, const CallInfo& call = {}, const std::function<bool(int)>& may_take = {});
  void release(int node);
  // The node claim would give now, taking nothing; none when all are busy.
  std::optional<int> lowest_free() const;
  void set_pid(int node, pid_t pid);
  // By the node process.
  void log_on(int node, std::string_view user, std::time_t now);
  void set_terminal(int node, std::string_view terminal, std::string_view charset);
  void key_pressed(int node, std::time_t now);
  void logging_off(int node);
  // A node of another listener (or one this listener could not claim) as
  // its status file says it.
  void mirror(const NodeEntry& entry);

  NodeEntry entry(int node) const;
  std::vector<NodeEntry> busy() const;
  std::optional<std::uint32_t> session_on(int node) const override;

 private:
  struct Slot;
  template <typename Change>
  void write(int node, Change change);

  int nodes_;
  int first_;
  int last_;
  glidran::SharedRegion region_;
  Slot* slots_;
};

}  // namespace pbhost
