/*
 * Counts each group's connects over a sliding window and blocks the group that goes over the
 * limit. on_connect() starts a block, but only expire() ends it, so the owner has to call that
 * when next_end() comes. Time is passed in and may not run backwards, since each group's connects
 * are kept in order of age.
 */
#include "host/pbhost/server/defence/rate_block.h"

#include <algorithm>

namespace pbhost {

namespace {

// Beyond this many groups busy at once (a botnet, not a bot), new ones go
// uncounted rather than let the table grow without end.
constexpr std::size_t kMaxGroups = 100'000;

}  // namespace

RateBlock::Verdict RateBlock::on_connect(const std::string& group, Clock::time_point now, int shares) {
  // A block under way keeps its end even when the limit has been turned off since.
  if (limits_.connects <= 0) return block_end(group) ? Verdict::Blocked : Verdict::Allowed;
  // Sweeps at most once a window here, so that not every connect pays for a walk over the whole
  // table.
  if (now - last_sweep_ >= limits_.window) forget_quiet(now);
  auto found = groups_.find(group);
  if (found == groups_.end()) {
    // A full table is swept early. If that frees nothing the new group passes uncounted, while
    // groups already in the table are still counted.
    if (groups_.size() >= kMaxGroups) forget_quiet(now);
    if (groups_.size() >= kMaxGroups) return Verdict::Allowed;
    found = groups_.emplace(group, Group{}).first;
  }
  Group& g = found->second;
  // Looks at whether a block is set, not at the time, and returns before the connect is recorded.
  if (g.blocked_until) return Verdict::Blocked;
  while (!g.connects.empty() && now - g.connects.front().first >= limits_.window) {
    g.shares -= g.connects.front().second;
    g.connects.pop_front();
  }
  g.connects.emplace_back(now, shares);
  g.shares += shares;
  // With connects at 5 the limit is 5 * 8 = 40 shares: the fifth whole call reaches 40 and passes,
  // the sixth makes 48 and starts the block.
  if (g.shares <= limits_.connects * kSharesPerCall) return Verdict::Allowed;
  g.connects.clear();
  g.shares = 0;
  g.blocked_until = now + limits_.block;
  return Verdict::BlockStarts;
}

std::vector<std::string> RateBlock::expire(Clock::time_point now) {
  std::vector<std::string> ended;
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (it->second.blocked_until && *it->second.blocked_until <= now) {
      ended.push_back(it->first);
      it = groups_.erase(it);
    } else {
      ++it;
    }
  }
  // The hash table has no useful order; sorting gives the caller a steady one.
  std::sort(ended.begin(), ended.end());
  return ended;
}

std::optional<RateBlock::Clock::time_point> RateBlock::next_end() const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, g] : groups_) {
    if (g.blocked_until && (!next || *g.blocked_until < *next)) next = g.blocked_until;
  }
  return next;
}

std::optional<RateBlock::Clock::time_point> RateBlock::block_end(const std::string& group) const {
  const auto found = groups_.find(group);
  if (found == groups_.end()) return std::nullopt;
  return found->second.blocked_until;
}

std::size_t RateBlock::blocked() const {
  return static_cast<std::size_t>(std::count_if(
      groups_.begin(), groups_.end(), [](const auto& entry) { return entry.second.blocked_until.has_value(); }));
}

void RateBlock::forget_quiet(Clock::time_point now) {
  last_sweep_ = now;
  std::erase_if(groups_, [&](const auto& entry) {
    const Group& g = entry.second;
    // The last connect is the newest, so when it has left the window the others have too. A
    // blocked group must stay, or its block would vanish.
    return !g.blocked_until && (g.connects.empty() || now - g.connects.back().first >= limits_.window);
  });
}

}  // namespace pbhost
