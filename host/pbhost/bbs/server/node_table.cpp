#include "host/pbhost/bbs/server/node_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace pbhost {

namespace {

// A reader that keeps meeting a write gives up: that slot shows as busy.
constexpr int kReadAttempts = 1000;

}  // namespace

NodeTable::NodeTable(int nodes) : nodes_(nodes), bytes_(sizeof(Slot) * static_cast<std::size_t>(nodes)) {
  void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot map the node table");
  slots_ = static_cast<Slot*>(memory);  // zeroed: every slot free
}

NodeTable::~NodeTable() { ::munmap(slots_, bytes_); }

// A writer that died half-way left the sequence odd; the next write makes it even again.
template <typename Change>
void NodeTable::write(int node, Change change) {
  Slot& slot = slots_[node - 1];
  const std::uint32_t odd = slot.sequence.load(std::memory_order_relaxed) | 1u;
  slot.sequence.store(odd, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  change(slot);
  slot.sequence.store(odd + 1, std::memory_order_release);
}

std::optional<int> NodeTable::claim(std::time_t now) {
  for (int node = 1; node <= nodes_; ++node) {
    if (slots_[node - 1].state.load(std::memory_order_acquire) != static_cast<std::uint32_t>(NodeState::Free)) continue;
    write(node, [now](Slot& slot) {
      std::memset(slot.user, 0, sizeof slot.user);
      slot.since.store(now, std::memory_order_relaxed);
      slot.session.fetch_add(1, std::memory_order_relaxed);
      slot.state.store(static_cast<std::uint32_t>(NodeState::LoggingOn), std::memory_order_relaxed);
    });
    return node;
  }
  return std::nullopt;
}

void NodeTable::release(int node) {
  write(node, [](Slot& slot) { slot.state.store(static_cast<std::uint32_t>(NodeState::Free), std::memory_order_relaxed); });
}

void NodeTable::log_on(int node, std::string_view user, std::time_t now) {
  write(node, [&](Slot& slot) {
    std::memset(slot.user, 0, sizeof slot.user);
    std::memcpy(slot.user, user.data(), std::min(user.size(), sizeof slot.user - 1));
    slot.since.store(now, std::memory_order_relaxed);
    slot.state.store(static_cast<std::uint32_t>(NodeState::Online), std::memory_order_relaxed);
  });
}

NodeEntry NodeTable::entry(int node) const {
  const Slot& slot = slots_[node - 1];
  NodeEntry seen;
  seen.node = node;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1u) continue;
    char user[sizeof slot.user];
    std::memcpy(user, slot.user, sizeof user);
    seen.state = static_cast<NodeState>(slot.state.load(std::memory_order_relaxed));
    seen.since = static_cast<std::time_t>(slot.since.load(std::memory_order_relaxed));
    seen.session = slot.session.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
    user[sizeof user - 1] = '\0';
    seen.user = seen.state == NodeState::Online ? user : "";
    return seen;
  }
  seen.state = NodeState::LoggingOn;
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
  for (int node = 1; node <= nodes_; ++node) {
    NodeEntry e = entry(node);
    if (e.state != NodeState::Free) entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace pbhost
