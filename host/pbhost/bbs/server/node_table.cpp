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

template <std::size_t N>
void copy_field(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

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
      copy_field(slot.transport, "");
      copy_field(slot.address, "");
      copy_field(slot.terminal, "");
      copy_field(slot.charset, "");
      slot.pid.store(0, std::memory_order_relaxed);
      slot.last_key.store(now, std::memory_order_relaxed);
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

void NodeTable::describe_call(int node, const CallDescription& call, std::time_t now) {
  write(node, [&](Slot& slot) {
    copy_field(slot.transport, call.transport);
    copy_field(slot.address, call.address);
    copy_field(slot.terminal, call.terminal);
    copy_field(slot.charset, call.charset);
    slot.pid.store(call.pid, std::memory_order_relaxed);
    slot.last_key.store(now, std::memory_order_relaxed);
  });
}

void NodeTable::note_key(int node, std::time_t now) {
  slots_[node - 1].last_key.store(now, std::memory_order_relaxed);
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
    char transport[sizeof slot.transport], address[sizeof slot.address], terminal[sizeof slot.terminal],
        charset[sizeof slot.charset];
    std::memcpy(transport, slot.transport, sizeof transport);
    std::memcpy(address, slot.address, sizeof address);
    std::memcpy(terminal, slot.terminal, sizeof terminal);
    std::memcpy(charset, slot.charset, sizeof charset);
    seen.pid = static_cast<long>(slot.pid.load(std::memory_order_relaxed));
    seen.state = static_cast<NodeState>(slot.state.load(std::memory_order_relaxed));
    seen.since = static_cast<std::time_t>(slot.since.load(std::memory_order_relaxed));
    seen.session = slot.session.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
    user[sizeof user - 1] = '\0';
    seen.user = seen.state == NodeState::Online ? user : "";
    seen.transport = field_text(transport);
    seen.address = field_text(address);
    seen.terminal = field_text(terminal);
    seen.charset = field_text(charset);
    seen.last_key = static_cast<std::time_t>(slot.last_key.load(std::memory_order_relaxed));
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
