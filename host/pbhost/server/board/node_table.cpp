/*
 * Holds the board's nodes as an array of fixed slots in shared memory, node 1 first, which another
 * process can adopt by descriptor. Changes go through write, inside the slot's sequence, and entry
 * copies a slot under the same sequence, so it gives one consistent picture or shows the node as
 * busy. A slot goes from Free to LoggingOn by claim, to Online by log_on, to LoggingOff by
 * logging_off and back to Free by release. mirror instead sets a whole slot from a status file,
 * whatever its state was.
 */
#include "host/pbhost/server/board/node_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/pbhost/server/slot_sequence.h"

namespace pbhost {

namespace {

// The field is zeroed first, so the text is closed by a zero byte and nothing of a longer old
// value remains. Longer text is cut: a field of 8 takes 7 characters.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  if (!text.empty())
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));  // an empty view may hold no pointer
}

template <std::size_t N>
std::string got(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

// Counts on LoggingOff being the highest state; one added after it would be shown as LoggingOn by
// entry.
bool valid_state(std::uint32_t state) { return state <= static_cast<std::uint32_t>(NodeState::LoggingOff); }

}  // namespace

// Shared between processes, so it holds no pointers or strings of the library, and the processes
// using one region must agree on this layout.
struct NodeTable::Slot {
  SlotSequence sequence;
  std::atomic<std::uint32_t> state;
  std::atomic<std::int64_t> since;
  std::atomic<std::uint32_t> session;
  std::atomic<std::int64_t> last_key;
  std::atomic<std::int32_t> pid;
  char user[kMaxLogonNameLength + 1];
  char transport[8];
  char address[64];
  char terminal[48];
  char charset[8];
  char machine[64];
};

std::size_t NodeTable::bytes_for(int board_nodes) { return sizeof(Slot) * static_cast<std::size_t>(board_nodes); }

// Members are initialised in the order of their declaration, so region_ has to be declared before
// slots_, which points into it. No constructor runs on the slots, so Free has to be the state with
// value 0.
NodeTable::NodeTable(int board_nodes, int first, int last, int adopt_fd)
    : nodes_(board_nodes),
      first_(first),
      last_(last),
      region_(adopt_fd >= 0 ? glidran::SharedRegion::adopt(adopt_fd, bytes_for(board_nodes))
                            : glidran::SharedRegion("node-table", bytes_for(board_nodes))),
      slots_(static_cast<Slot*>(region_.data())) {}  // a new one zeroed: every slot free

NodeTable::~NodeTable() = default;

template <typename Change>
void NodeTable::write(int node, Change change) {
  // A number outside the board is ignored here, so the methods that go through write need no check
  // of their own.
  if (node < 1 || node > nodes_) return;
  Slot& slot = slots_[node - 1];
  slot.sequence.write([&] { change(slot); });
}

std::optional<int> NodeTable::claim(std::time_t now, const CallInfo& call, const std::function<bool(int)>& may_take) {
  for (int node = first_; node <= last_; ++node) {
    if (slots_[node - 1].state.load(std::memory_order_acquire) != static_cast<std::uint32_t>(NodeState::Free)) continue;
    // Asked only about free nodes, lowest first: in a range 1-4 with node 1 busy and node 2
    // refused, node 3 is taken. Without a function the first free node is.
    if (may_take && !may_take(node)) continue;
    write(node, [&](Slot& slot) {
      put(slot.user, "");
      put(slot.transport, call.transport);
      put(slot.address, call.address);
      put(slot.terminal, "");
      put(slot.charset, "");
      put(slot.machine, "");
      slot.since.store(now, std::memory_order_relaxed);
      slot.last_key.store(0, std::memory_order_relaxed);
      slot.pid.store(0, std::memory_order_relaxed);
      // Counted up at each claim and left alone by release, so that two callers on one node can be
      // told apart, as claim_ended does.
      slot.session.fetch_add(1, std::memory_order_relaxed);
      slot.state.store(static_cast<std::uint32_t>(NodeState::LoggingOn), std::memory_order_relaxed);
    });
    return node;
  }
  return std::nullopt;
}

// Only looks and reserves nothing; a claim may take the node right after.
std::optional<int> NodeTable::lowest_free() const {
  for (int node = first_; node <= last_; ++node) {
    if (slots_[node - 1].state.load(std::memory_order_acquire) == static_cast<std::uint32_t>(NodeState::Free))
      return node;
  }
  return std::nullopt;
}

// The texts stay in the slot until claim or mirror overwrites them; the state alone says that the
// node is free.
void NodeTable::release(int node) {
  write(node, [](Slot& slot) {
    slot.pid.store(0, std::memory_order_relaxed);
    slot.state.store(static_cast<std::uint32_t>(NodeState::Free), std::memory_order_relaxed);
  });
}

void NodeTable::set_pid(int node, pid_t pid) {
  write(node, [pid](Slot& slot) { slot.pid.store(pid, std::memory_order_relaxed); });
}

void NodeTable::log_on(int node, std::string_view user, std::time_t now) {
  write(node, [&](Slot& slot) {
    put(slot.user, user);
    slot.since.store(now, std::memory_order_relaxed);
    // Set to the log-on time, as claim left it 0 and no key has been noted since the caller got a
    // name.
    slot.last_key.store(now, std::memory_order_relaxed);
    slot.state.store(static_cast<std::uint32_t>(NodeState::Online), std::memory_order_relaxed);
  });
}

void NodeTable::set_terminal(int node, std::string_view terminal, std::string_view charset) {
  write(node, [&](Slot& slot) {
    put(slot.terminal, terminal);
    put(slot.charset, charset);
  });
}

// Every key: one store, no seqlock round, so that a key costs the readers nothing.
void NodeTable::key_pressed(int node, std::time_t now) {
  if (node >= 1 && node <= nodes_) slots_[node - 1].last_key.store(now, std::memory_order_relaxed);
}

void NodeTable::logging_off(int node) {
  write(node, [](Slot& slot) {
    // Only an Online node moves on, so a call that comes after release cannot turn a free node
    // busy again.
    if (slot.state.load(std::memory_order_relaxed) == static_cast<std::uint32_t>(NodeState::Online)) {
      slot.state.store(static_cast<std::uint32_t>(NodeState::LoggingOff), std::memory_order_relaxed);
    }
  });
}

void NodeTable::mirror(const NodeEntry& entry) {
  write(entry.node, [&](Slot& slot) {
    put(slot.user, entry.user);
    put(slot.transport, entry.transport);
    put(slot.address, entry.address);
    put(slot.terminal, entry.terminal);
    put(slot.charset, entry.charset);
    put(slot.machine, entry.machine);
    slot.since.store(entry.since, std::memory_order_relaxed);
    slot.last_key.store(entry.last_key, std::memory_order_relaxed);
    slot.pid.store(entry.pid, std::memory_order_relaxed);
    // Taken as the file has it; when an own node was mirrored as an orphan, its next claim counts
    // on from this number.
    slot.session.store(entry.session, std::memory_order_relaxed);
    slot.state.store(static_cast<std::uint32_t>(entry.state), std::memory_order_relaxed);
  });
}

NodeEntry NodeTable::entry(int node) const {
  NodeEntry seen;
  seen.node = node;
  if (node < 1 || node > nodes_) return seen;
  const Slot& slot = slots_[node - 1];
  Slot copy;
  std::uint32_t state = 0;
  const bool whole = slot.sequence.read([&] {
    std::memcpy(copy.user, slot.user, sizeof copy.user);
    std::memcpy(copy.transport, slot.transport, sizeof copy.transport);
    std::memcpy(copy.address, slot.address, sizeof copy.address);
    std::memcpy(copy.terminal, slot.terminal, sizeof copy.terminal);
    std::memcpy(copy.charset, slot.charset, sizeof copy.charset);
    std::memcpy(copy.machine, slot.machine, sizeof copy.machine);
    state = slot.state.load(std::memory_order_relaxed);
    seen.since = static_cast<std::time_t>(slot.since.load(std::memory_order_relaxed));
    seen.session = slot.session.load(std::memory_order_relaxed);
    seen.pid = slot.pid.load(std::memory_order_relaxed);
  });
  // A slot that keeps changing under the reader shows as busy.
  if (!whole) {
    // The careful answer: not free, so nobody takes it for idle, but without a user name, and
    // session_on gives none.
    seen.state = NodeState::LoggingOn;
    return seen;
  }
  seen.state = valid_state(state) ? static_cast<NodeState>(state) : NodeState::LoggingOn;
  // release leaves the last user's name in the slot, so it is passed on only in the states that
  // have a caller.
  if (seen.state == NodeState::Online || seen.state == NodeState::LoggingOff) seen.user = got(copy.user);
  seen.transport = got(copy.transport);
  seen.address = got(copy.address);
  seen.terminal = got(copy.terminal);
  seen.charset = got(copy.charset);
  seen.machine = got(copy.machine);
  // Read apart from the sequence, since key_pressed stores it without one; it may be newer than
  // the rest.
  seen.last_key = static_cast<std::time_t>(slot.last_key.load(std::memory_order_relaxed));
  return seen;
}

std::optional<std::uint32_t> NodeTable::session_on(int node) const {
  if (node < 1 || node > nodes_) return std::nullopt;
  const NodeEntry e = entry(node);
  if (e.state != NodeState::Online) return std::nullopt;
  return e.session;
}

std::vector<NodeEntry> NodeTable::busy() const {
  std::vector<NodeEntry> entries;
  // Covers the whole board, not just first_ to last_, so mirrored nodes of other listeners are
  // included.
  for (int node = 1; node <= nodes_; ++node) {
    if (slots_[node - 1].state.load(std::memory_order_acquire) == static_cast<std::uint32_t>(NodeState::Free)) continue;
    NodeEntry e = entry(node);
    // Tested again on the copy, because the node may have been released since the quick look at
    // its state above.
    if (e.state != NodeState::Free) entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace pbhost
