/*
 * Counts each refusal in the metrics and lets the throttle decide what the log gets: a full line
 * at once, or a count at a later tick.
 */
#include "host/pbhost/server/defence/refusal_log.h"

#include <string>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"

namespace pbhost {

void RefusalLog::refused(std::string_view group, std::string_view peer, metrics::RefusalReason reason,
                         std::string_view transport) {
  metrics::count_refused(reason);
  const std::string_view why = metrics::refusal_word(reason);
  // Keyed by group, not peer: the peer's port differs between calls and would make nearly every
  // refusal a new kind.
  if (throttle_.note(group, why, now_())) {
    write_log({"refused", 0, peer, std::nullopt, std::nullopt, why, {}, 0, transport});
  }
}

int RefusalLog::timeout_ms() const {
  const auto next = throttle_.next_due();
  return next ? ms_until(*next, now_()) : -1;
}

void RefusalLog::on_tick() {
  for (const auto& count : throttle_.due(now_())) {
    const std::string n = std::to_string(count.count);
    write_note("refused-count", {{"address", count.address}, {"count", n}, {"why", count.why}});
  }
}

}  // namespace pbhost
