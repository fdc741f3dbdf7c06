// The board's counters for the metrics page: one block in shared memory
// that the listener maps before it forks, so that every node process
// counts into the same place with atomics, never a lock. Code that counts
// calls a one-line function here; in a process without a block (a single
// caller, a door, a test) the calls do nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/shared_region.h"
#include "host/pbhost/metrics/refusal_reason.h"
#include "host/pbhost/metrics/session_end.h"

namespace pbhost::metrics {

enum class Count : std::size_t {
  BytesSent,        // to callers, before the transport's framing
  MarqueeSteps,     // the PEX's pauses between two frames of the band
  EventsDelivered,  // node events written for another node
  EventsFailed,     // node events that could not be written
  EventsCleared,    // unread events removed when their node's caller had gone
  KeysDropped,      // beyond a caller's key rate
  Size
};

// The labels the tables count by; a word not in its table counts as "other".
inline constexpr std::string_view kTransports[] = {"telnet", "ssh", "web", "other"};
// A call's end: a session's (session_end_word names it) or killed by a signal.
inline constexpr std::size_t kCallEnds = kSessionEnds + 1;
inline constexpr std::size_t kKilled = kSessionEnds;
[[nodiscard]] std::string_view call_end_label(std::size_t end);
// A log-on's result: no-such-name counts as wrong-password, as its caller is told.
inline constexpr std::string_view kLogonResults[] = {"ok",       "wrong-password", "locked",
                                                     "new-user", "store-down",     "other"};
// Upper bounds, in seconds, of the histograms' buckets (+Inf comes last).
inline constexpr double kLogonBuckets[] = {1, 2, 5, 10, 20, 30, 60, 120};
inline constexpr double kSessionBuckets[] = {60, 300, 900, 1800, 3600, 7200, 14400};

template <std::size_t Buckets>
struct Histogram {
  std::atomic<std::uint64_t> in_bucket[Buckets + 1];  // not cumulative; the last: beyond every bound
  std::atomic<std::uint64_t> sum_ms;
};

struct CounterBlock {
  std::atomic<std::uint64_t> counts[static_cast<std::size_t>(Count::Size)];
  std::atomic<std::uint64_t> calls[std::size(kTransports)][kCallEnds];
  std::atomic<std::uint64_t> refused[kRefusalReasons];
  std::atomic<std::uint64_t> logons[std::size(kLogonResults)];
  std::atomic<std::uint64_t> accounts;            // in the store, as last counted
  std::atomic<bool> accounts_counted;             // false: no store, or not counted yet
  Histogram<std::size(kLogonBuckets)> logon;      // from the call to the name given
  Histogram<std::size(kSessionBuckets)> session;  // from the call to its end
};

// Maps a zeroed block and makes it this process's (and its children's);
// throws std::system_error when it cannot be mapped.
class SharedCounters {
 public:
  SharedCounters();
  // The block an earlier program of this process handed over (memory_fd):
  // the counts go on from where they were.
  explicit SharedCounters(int adopt_fd);
  ~SharedCounters();
  SharedCounters(const SharedCounters&) = delete;
  SharedCounters& operator=(const SharedCounters&) = delete;
  const CounterBlock& block() const { return *block_; }
  int memory_fd() const { return region_.fd(); }

 private:
  explicit SharedCounters(glidran::SharedRegion region);
  glidran::SharedRegion region_;
  CounterBlock* block_;
};

void count(Count what, std::uint64_t n = 1);
// end: none for a node killed by a signal.
void count_call(std::string_view transport, std::optional<SessionEnd> end, double seconds);
void count_refused(RefusalReason why);
void count_logon_time(double seconds);
void count_logon(std::string_view result);
void set_accounts(std::uint64_t accounts);
// This process's block, for the pages that show it; nullptr when it has none.
[[nodiscard]] const CounterBlock* shared_block();

// Where a word falls in a label table: its index, or the last ("other").
std::size_t label_index(std::span<const std::string_view> table, std::string_view word);

}  // namespace pbhost::metrics
