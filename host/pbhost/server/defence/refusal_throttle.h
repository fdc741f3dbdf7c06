// Which refusals the sysop's log gets in full, so that a flood cannot fill
// the disk: the first of its kind (an address group and a reason) in full,
// then, while they go on, one count a minute of those not written. A kind
// that has been quiet for a whole minute starts again with a full line.
// A pure unit: the time is always given, and the kinds it keeps are
// bounded (past the bound, an address counts under the kind "other").
//   2027-01-05T02:00:00Z refused-count address=203.0.113.9 count=4211 why=rate-block
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pbhost {

struct RefusalCount {
  std::string address;
  std::string why;
  std::uint64_t count = 0;
  bool operator==(const RefusalCount&) const = default;
};

class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPeriod = std::chrono::minutes(1);
  static constexpr std::size_t kMaxKinds = 4096;
  static constexpr std::string_view kOther = "other";

  // One refusal; true when its line is to be written in full.
  [[nodiscard]] bool note(std::string_view address, std::string_view why, Clock::time_point now);
  // The counts whose minute has ended, each kind at most once a minute.
  [[nodiscard]] std::vector<RefusalCount> due(Clock::time_point now);
  // When the next count may be due (nullopt: nothing kept).
  [[nodiscard]] std::optional<Clock::time_point> next_due() const;

 private:
  struct Kind {
    Clock::time_point since;  // the start of its minute
    std::uint64_t unwritten = 0;
  };
  std::map<std::pair<std::string, std::string>, Kind, std::less<>> kinds_;
};

}  // namespace pbhost
