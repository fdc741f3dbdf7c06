#include "host/pbhost/metrics/board_counters.h"

#include <cerrno>
#include <system_error>
#include <utility>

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

SharedCounters::SharedCounters() : SharedCounters(glidran::SharedRegion("board-counters", sizeof(CounterBlock))) {}

SharedCounters::SharedCounters(int adopt_fd)
    : SharedCounters(glidran::SharedRegion::adopt(adopt_fd, sizeof(CounterBlock))) {}

SharedCounters::SharedCounters(glidran::SharedRegion region)
    : region_(std::move(region)), block_(static_cast<CounterBlock*>(region_.data())) {  // a new one zeroed
  g_block = block_;
}

SharedCounters::~SharedCounters() {
  if (g_block == block_) g_block = nullptr;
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

void count_logon(std::string_view result) {
  if (g_block) g_block->logons[label_index(kLogonResults, result)].fetch_add(1, std::memory_order_relaxed);
}

void set_accounts(std::uint64_t accounts) {
  if (!g_block) return;
  g_block->accounts.store(accounts, std::memory_order_relaxed);
  g_block->accounts_counted.store(true, std::memory_order_release);
}

const CounterBlock* shared_block() { return g_block; }

}  // namespace pbhost::metrics
