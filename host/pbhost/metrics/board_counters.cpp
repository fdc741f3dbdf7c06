#include "host/pbhost/metrics/board_counters.h"

#include <sys/mman.h>

#include <cerrno>
#include <system_error>

namespace pbhost::metrics {

namespace {

CounterBlock* g_block = nullptr;

template <std::size_t Buckets>
void observe(Histogram<Buckets>& histogram, const double (&bounds)[Buckets], double seconds) {
  std::size_t bucket = 0;
  while (bucket < Buckets && seconds > bounds[bucket]) ++bucket;
  histogram.in_bucket[bucket].fetch_add(1, std::memory_order_relaxed);
  histogram.sum_ms.fetch_add(static_cast<std::uint64_t>(seconds > 0 ? seconds * 1000 : 0), std::memory_order_relaxed);
}

}  // namespace

SharedCounters::SharedCounters() {
  void* memory = ::mmap(nullptr, sizeof(CounterBlock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot map the board's counters");
  block_ = static_cast<CounterBlock*>(memory);  // zeroed
  g_block = block_;
}

SharedCounters::~SharedCounters() {
  if (g_block == block_) g_block = nullptr;
  ::munmap(block_, sizeof(CounterBlock));
}

std::size_t label_index(std::span<const std::string_view> table, std::string_view word) {
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (table[i] == word) return i;
  }
  return table.size() - 1;
}

void count(Count what, std::uint64_t n) {
  if (g_block) g_block->counts[static_cast<std::size_t>(what)].fetch_add(n, std::memory_order_relaxed);
}

std::string_view call_end_label(std::size_t end) {
  return end < kKilled ? session_end_word(static_cast<SessionEnd>(end)) : "killed";
}

void count_call(std::string_view transport, std::optional<SessionEnd> end, double seconds) {
  if (!g_block) return;
  const std::size_t e = end ? static_cast<std::size_t>(*end) : kKilled;
  g_block->calls[label_index(kTransports, transport)][e].fetch_add(1, std::memory_order_relaxed);
  observe(g_block->session, kSessionBuckets, seconds);
}

void count_refused(RefusalReason why) {
  if (g_block) g_block->refused[static_cast<std::size_t>(why)].fetch_add(1, std::memory_order_relaxed);
}

void count_logon_time(double seconds) {
  if (g_block) observe(g_block->logon, kLogonBuckets, seconds);
}

}  // namespace pbhost::metrics
