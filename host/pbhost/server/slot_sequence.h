// The guard of a slot in memory that the listener maps before it forks:
// one process writes the slot at a time, and readers never block it (the
// sequence is odd while a write is under way; a read that met one is made
// again). A writer killed half-way leaves the sequence odd, so the next
// write makes it even again rather than counting on from it, and a reader
// gives up after so many tries instead of spinning on a dead writer.
#pragma once

#include <atomic>
#include <cstdint>

namespace pbhost {

class SlotSequence {
 public:
  template <typename Change>
  void write(Change change) {
    const std::uint32_t odd = sequence_.load(std::memory_order_relaxed) | 1u;
    sequence_.store(odd, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    change();
    sequence_.store(odd + 1, std::memory_order_release);
  }

  // copy, run until it ran with no write under way; false when that did not
  // happen in kReadAttempts tries (what copy took is then not to be trusted).
  template <typename Copy>
  bool read(Copy copy) const {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      const std::uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) continue;
      copy();
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
  }

 private:
  static constexpr int kReadAttempts = 1000;

  std::atomic<std::uint32_t> sequence_;  // zeroed with the mapping
};

}  // namespace pbhost
