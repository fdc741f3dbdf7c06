#include "host/pbhost/server/defence/logon_failures.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pbhost {

LogonFailures::LogonFailures(int nodes)
    : nodes_(nodes), bytes_(sizeof(Slot) * static_cast<std::size_t>(nodes > 0 ? nodes : 1)) {
  void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot map the log-on failures");
  slots_ = static_cast<Slot*>(memory);  // zeroed
}

LogonFailures::~LogonFailures() { ::munmap(slots_, bytes_); }

LogonFailures::Slot* LogonFailures::slot(int node) const {
  if (node < 1 || node > nodes_) return nullptr;
  return &slots_[node - 1];
}

void LogonFailures::add(int node, std::string_view group) {
  Slot* s = slot(node);
  if (s == nullptr) return;
  const std::size_t length = std::min(group.size(), sizeof s->group - 1);
  std::memcpy(s->group, group.data(), length);
  s->group[length] = '\0';
  ++s->failures;
}

std::optional<NodeLogonFailures> LogonFailures::take(int node) {
  Slot* s = slot(node);
  if (s == nullptr || s->failures == 0) return std::nullopt;
  NodeLogonFailures taken{std::string(s->group, ::strnlen(s->group, sizeof s->group)), static_cast<int>(s->failures)};
  std::memset(s, 0, sizeof *s);
  return taken;
}

}  // namespace pbhost
