// Failed log-ons of each node process's call, in memory that the listener
// maps before it forks. A process has a slot of its own from its fork (a
// caller logging on holds no node yet), and adds one per failure (a wrong password, a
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
#include <vector>

namespace pbhost {

struct NodeLogonFailures {
  std::string group;  // the caller's address group (see address_group)
  int failures = 0;
};

class LogonFailures {
 public:
  // Slots 1..slots, one for each node process at once; throws std::system_error when it
  // cannot be mapped.
  explicit LogonFailures(int slots);
  ~LogonFailures();
  LogonFailures(const LogonFailures&) = delete;
  LogonFailures& operator=(const LogonFailures&) = delete;

  // In the node process: one more failure of the caller from group.
  void add(int slot, std::string_view group);
  // In the listener, once the process has ended: its failures, and an
  // empty slot for the next; none when there were none.
  [[nodiscard]] std::optional<NodeLogonFailures> take(int slot);
  // A slot no live process holds, given out at a fork; 0: none free.
  [[nodiscard]] int claim_slot();
  // The slot's process ended and its failures were taken.
  void free_slot(int slot);

 private:
  struct Slot {
    std::uint32_t failures;
    char group[64];
  };
  Slot* slot(int number) const;
  [[nodiscard]] bool numbered(int number) const;  // one of slots 1..slots

  std::vector<bool> held_;  // the listener's own: which slots live processes hold
  std::size_t bytes_;
  Slot* slots_;
};

}  // namespace pbhost
