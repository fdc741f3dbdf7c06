/*
 * Keeps two short texts per node in shared memory and counts the calls of one group from them. The
 * texts lie there as atomic 8-byte words, so that a copy may overlap a write, and the slot's
 * sequence decides whether the copy counts. Set changes both texts in one sequence write, and the
 * lookups and the count all go through read. Empty text means no caller, which is also what zeroed
 * memory holds.
 */
#include "host/pbhost/server/calls/caller_hosts.h"

#include "net/ip_address.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pbhost {

namespace {

constexpr std::size_t kTextBytes = 64;

// Keeps at most 63 bytes and always writes all eight words: an 11-byte text fills the first two
// and zeroes the other six, so nothing of a longer old text remains. The relaxed stores give no
// order of their own; that is left to the sequence around them.
void store(std::atomic<std::uint64_t> (&words)[8], std::string_view text) {
  char bytes[kTextBytes] = {};
  // An empty view may have a null pointer, as in clear, and memcpy must not get one.
  if (!text.empty()) std::memcpy(bytes, text.data(), std::min(text.size(), kTextBytes - 1));
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + 8 * i, 8);
    words[i].store(word, std::memory_order_relaxed);
  }
}

std::string load(const std::atomic<std::uint64_t> (&words)[8]) {
  char bytes[kTextBytes];
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t word = words[i].load(std::memory_order_relaxed);
    std::memcpy(bytes + 8 * i, &word, 8);
  }
  // Ends the text inside the buffer whatever the words held, even in a copy that read then throws
  // away.
  bytes[kTextBytes - 1] = '\0';
  return bytes;
}

}  // namespace

// At least one slot, so that the size is never zero.
std::size_t CallerHosts::bytes_for(int nodes) { return sizeof(Slot) * static_cast<std::size_t>(nodes > 0 ? nodes : 1); }

// Members are set in the order the class declares them: region_ has to be mapped before slots_
// takes its address. Adopted memory is taken with the size that nodes gives here.
CallerHosts::CallerHosts(int nodes, int adopt_fd)
    : nodes_(nodes),
      region_(adopt_fd >= 0 ? glidran::SharedRegion::adopt(adopt_fd, bytes_for(nodes))
                            : glidran::SharedRegion("caller-hosts", bytes_for(nodes))),
      slots_(static_cast<Slot*>(region_.data())) {}  // a new one zeroed: every slot empty

CallerHosts::~CallerHosts() = default;

CallerHosts::Slot* CallerHosts::slot(int node) const {
  if (node < 1 || node > nodes_) return nullptr;
  return &slots_[node - 1];
}

void CallerHosts::set(int node, std::string_view group, std::string_view peer) {
  Slot* s = slot(node);
  if (s == nullptr) return;
  s->sequence.write([&] {
    store(s->group.words, group);
    store(s->peer.words, peer);
  });
}

void CallerHosts::clear(int node) { set(node, {}, {}); }

CallerHosts::Read CallerHosts::read(const Slot& s) const {
  Read r;
  // The copy may run more than once, so it replaces r as a whole. When no whole copy was had, r
  // may mix two callers, hence the empty result.
  if (!s.sequence.read([&] { r = {load(s.group.words), load(s.peer.words)}; })) return {};
  return r;
}

std::optional<std::string> CallerHosts::peer(int node) const {
  const Slot* s = slot(node);
  if (s == nullptr) return std::nullopt;
  std::string text = read(*s).peer;
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> CallerHosts::group(int node) const {
  const Slot* s = slot(node);
  if (s == nullptr) return std::nullopt;
  std::string text = read(*s).group;
  if (text.empty()) return std::nullopt;
  return text;
}

// Each slot is read on its own, so the count is no snapshot of one moment. Nodes start at 1, so an
// except_node of 0 leaves out none.
int CallerHosts::calls_from(std::string_view group, int except_node) const {
  int count = 0;
  for (int node = 1; node <= nodes_; ++node) {
    if (node == except_node) continue;
    const std::string other = read(slots_[node - 1]).group;
    if (!other.empty() && other == group) ++count;
  }
  return count;
}

bool within_address_limit(const CallerHosts& hosts, std::string_view group, int max_per_address, int except_node) {
  // With a limit of 3, two other callers let this one in and three do not. The caller's own node
  // must be left out, or its slot would count against it.
  return hosts.calls_from(group, except_node) < max_per_address;
}

std::string address_limit_text(int max_per_address) {
  return "Too many calls from your address at once (this system takes " + std::to_string(max_per_address) +
         "): please call again later.";
}

}  // namespace pbhost
