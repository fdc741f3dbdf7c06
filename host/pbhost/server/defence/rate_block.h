// The per-address rate block: a group (see address_group) that connects
// more than `connects` times within `window` is refused for `block`, from
// the connect that went over. Connects during a block do not lengthen it,
// so a bot that keeps trying gets in again no sooner and no later.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pbhost {

struct RateLimits {
  int connects = 5;  // 0: no rate block
  std::chrono::seconds window{30};
  std::chrono::seconds block{600};
};

class RateBlock {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { Allowed, Blocked, BlockStarts };

  explicit RateBlock(const RateLimits& limits) : limits_(limits) {}
  // New limits count from the next connect; blocks under way keep their end.
  void set_limits(const RateLimits& limits) { limits_ = limits; }

  // A connect is a whole call, or a share of one: a browser's call takes
  // several connections (the page, its files, the WebSocket).
  static constexpr int kSharesPerCall = 8;
  Verdict on_connect(const std::string& group, Clock::time_point now, int shares = kSharesPerCall);
  // The groups whose block is over by now; they start afresh.
  std::vector<std::string> expire(Clock::time_point now);
  // When the next block ends, if any is under way.
  std::optional<Clock::time_point> next_end() const;
  std::optional<Clock::time_point> block_end(const std::string& group) const;
  std::size_t blocked() const;
  std::size_t tracked() const { return groups_.size(); }

 private:
  struct Group {
    std::deque<std::pair<Clock::time_point, int>> connects;  // within the window, oldest first, with their shares
    int shares = 0;
    std::optional<Clock::time_point> blocked_until;
  };
  // Groups with no connect in the window and no block are forgotten, so
  // that many addresses cost memory only while they are busy.
  void forget_quiet(Clock::time_point now);

  RateLimits limits_;
  std::unordered_map<std::string, Group> groups_;
  Clock::time_point last_sweep_{};
};

}  // namespace pbhost
