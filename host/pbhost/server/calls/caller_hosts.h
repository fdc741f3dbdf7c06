// Where each node's caller calls from, in memory that the listener maps
// before it forks, so that the listener and every node count the same
// callers for the per-address limit. The listener writes a node's slot
// when it hands out the node (the address it accepted from) and clears it
// when the node has ended; in between only the node writes it, once it
// knows the caller's real address behind a trusted proxy. Readers never
// block the writer: a slot read while it changes is read again, and one
// whose writer died half-way counts as empty until it is written again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/shared_region.h"
#include "host/pbhost/server/slot_sequence.h"

namespace pbhost {

class CallerHosts {
 public:
  // One slot for each of nodes 1..nodes; throws std::system_error when it
  // cannot be mapped. With adopt_fd, the slots an earlier program of this
  // process handed over (memory_fd).
  explicit CallerHosts(int nodes, int adopt_fd = -1);
  ~CallerHosts();
  CallerHosts(const CallerHosts&) = delete;
  CallerHosts& operator=(const CallerHosts&) = delete;

  // group is the caller's address group (address_group, defence/), peer
  // what the log names ("host:port").
  void set(int node, std::string_view group, std::string_view peer);
  void clear(int node);
  std::optional<std::string> peer(int node) const;
  int memory_fd() const { return region_.fd(); }
  [[nodiscard]] static std::size_t bytes_for(int nodes);
  std::optional<std::string> group(int node) const;
  // Callers of group on nodes other than except_node.
  int calls_from(std::string_view group, int except_node = 0) const;

 private:
  static constexpr std::size_t kWords = 8;  // 64 bytes of text each
  struct Text {
    std::atomic<std::uint64_t> words[kWords];
  };
  struct Slot {
    SlotSequence sequence;
    Text group;
    Text peer;
  };
  struct Read {
    std::string group;
    std::string peer;
  };
  Slot* slot(int node) const;
  Read read(const Slot& slot) const;

  int nodes_;
  glidran::SharedRegion region_;
  Slot* slots_;
};

// Whether a caller of group may be taken with max_per_address callers
// from one address group, the node except_node left out.
bool within_address_limit(const CallerHosts& hosts, std::string_view group, int max_per_address, int except_node = 0);

// What a caller over that limit is told.
std::string address_limit_text(int max_per_address);

}  // namespace pbhost
