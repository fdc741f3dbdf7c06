/*
 * Sorts refusals into kinds by address and reason; note() opens a kind or adds to its count, and
 * due() hands the counts out and drops quiet kinds.
 */
#include "host/pbhost/server/defence/refusal_throttle.h"

#include <algorithm>

namespace pbhost {

bool RefusalThrottle::note(std::string_view address, std::string_view why, Clock::time_point now) {
  std::pair<std::string, std::string> key{std::string(address), std::string(why)};
  auto it = kinds_.find(key);
  if (it == kinds_.end()) {
    // The reason stays in the key, so past the bound the map grows by at most one "other" for each
    // reason.
    if (kinds_.size() >= kMaxKinds) key.first = kOther;
    bool fresh = false;
    std::tie(it, fresh) = kinds_.try_emplace(std::move(key), Kind{now, 0});
    if (fresh) return true;
  }
  ++it->second.unwritten;
  return false;
}

std::vector<RefusalCount> RefusalThrottle::due(Clock::time_point now) {
  std::vector<RefusalCount> counts;
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& kind = it->second;
    if (now - kind.since < kPeriod) {
      ++it;
      continue;
    }
    if (kind.unwritten == 0) {
      it = kinds_.erase(it);  // quiet for a minute: the next one is news
      continue;
    }
    // Ten refusals in the first minute make one full line and a count of 9; the kind then starts a
    // new minute at zero.
    counts.push_back({it->first.first, it->first.second, kind.unwritten});
    kind = Kind{now, 0};
    ++it;
  }
  return counts;
}

std::optional<RefusalThrottle::Clock::time_point> RefusalThrottle::next_due() const {
  std::optional<Clock::time_point> next;
  for (const auto& [key, kind] : kinds_) {
    const auto at = kind.since + kPeriod;
    if (!next || at < *next) next = at;
  }
  return next;
}

}  // namespace pbhost
