// The listener's refusals in the sysop's log and the metrics, through a
// RefusalThrottle: every refusal is counted in the metrics, the log gets
// the first of each kind and then a count a minute (written at its tick).
#pragma once

#include <functional>
#include <string_view>

#include "host/pbhost/metrics/refusal_reason.h"
#include "host/pbhost/server/defence/refusal_throttle.h"
#include "host/pbhost/server/poll_source.h"

namespace pbhost {

class RefusalLog final : public PollSource {
 public:
  using Clock = RefusalThrottle::Clock;
  explicit RefusalLog(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // group: the caller's address group, which the counts name; peer: the
  // address and port the full line names.
  void refused(std::string_view group, std::string_view peer, metrics::RefusalReason why, std::string_view transport);

  int poll_fd() const override { return -1; }
  void on_ready(short) override {}
  int timeout_ms() const override;
  void on_tick() override;

 private:
  RefusalThrottle throttle_;
  std::function<Clock::time_point()> now_;
};

}  // namespace pbhost
