// Failed log-ons of each node's call, in memory that the listener maps
// before it forks: the node adds one per failure (a wrong password, a
// locked account, an SSH password refused) with its caller's address group,
// and the listener takes them when it has reaped the node, for the rate
// block of that group. A node is a process of its own, so this is how its
// count reaches the listener; the slot is read only once its writer has
// ended, so it needs no guard, and a node that crashed still counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

struct NodeLogonFailures {
  std::string group;  // the caller's address group (see address_group)
  int failures = 0;
};

class LogonFailures {
 public:
  // One slot for each of nodes 1..nodes; throws std::system_error when it
  // cannot be mapped.
  explicit LogonFailures(int nodes);
  ~LogonFailures();
  LogonFailures(const LogonFailures&) = delete;
  LogonFailures& operator=(const LogonFailures&) = delete;

  // In the node: one more failure of the caller from group.
  void add(int node, std::string_view group);
  // In the listener, once the node has ended: its failures, and an empty
  // slot for the node's next call; none when there were none.
  [[nodiscard]] std::optional<NodeLogonFailures> take(int node);

 private:
  struct Slot {
    std::uint32_t failures;
    char group[64];
  };
  Slot* slot(int node) const;

  int nodes_;
  std::size_t bytes_;
  Slot* slots_;
};

}  // namespace pbhost
