/*
 * Carries counts of failed log-ons between processes in a shared mapping. A slot is claimed, add()
 * fills it, take() reads and clears it, and free_slot() gives it back, in that order: freed before
 * it is taken, its count would pass to the next holder. held_ is ordinary memory, so claims and
 * frees belong in one process.
 */
#include "host/pbhost/server/defence/logon_failures.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pbhost {

LogonFailures::LogonFailures(int slots)
    : held_(static_cast<std::size_t>(slots > 0 ? slots : 0), false),
      bytes_(sizeof(Slot) * static_cast<std::size_t>(slots > 0 ? slots : 1)) {
  void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot map the log-on failures");
  slots_ = static_cast<Slot*>(memory);  // zeroed
}

LogonFailures::~LogonFailures() { ::munmap(slots_, bytes_); }

bool LogonFailures::numbered(int number) const {
  // The 0 of a failed claim falls outside the range, so add(), take() and free_slot() ignore it.
  return number >= 1 && static_cast<std::size_t>(number) <= held_.size();
}

LogonFailures::Slot* LogonFailures::slot(int number) const {
  if (!numbered(number)) return nullptr;
  return &slots_[number - 1];
}

int LogonFailures::claim_slot() {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i]) continue;
    held_[i] = true;
    return static_cast<int>(i) + 1;
  }
  return 0;
}

void LogonFailures::free_slot(int number) {
  if (numbered(number)) held_[static_cast<std::size_t>(number) - 1] = false;
}

void LogonFailures::add(int number, std::string_view group) {
  Slot* s = slot(number);
  if (s == nullptr) return;
  // Cuts the group to 63 bytes to leave room for the closing zero. The latest failure's group
  // replaces the one before.
  const std::size_t length = std::min(group.size(), sizeof s->group - 1);
  std::memcpy(s->group, group.data(), length);
  s->group[length] = '\0';
  ++s->failures;
}

std::optional<NodeLogonFailures> LogonFailures::take(int number) {
  Slot* s = slot(number);
  if (s == nullptr || s->failures == 0) return std::nullopt;
  NodeLogonFailures taken{std::string(s->group, ::strnlen(s->group, sizeof s->group)), static_cast<int>(s->failures)};
  std::memset(s, 0, sizeof *s);
  return taken;
}

}  // namespace pbhost
