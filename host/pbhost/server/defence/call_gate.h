// The listener's defences at accept: whether a call is taken at all, by
// its address. --allow, --deny and the deny file name ranges; a rate block
// refuses an address group (see address_group) that calls too often.
// It never blocks: the deny file is read at start and at reload() only.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/caller/transport.h"
#include "host/pbhost/metrics/refusal_reason.h"
#include "host/pbhost/server/defence/rate_block.h"
#include "host/pbhost/server/poll_source.h"
#include "host/pbhost/server/server_settings.h"
#include "net/cidr_list.h"

namespace pbhost {

struct Refusal {
  metrics::RefusalReason why;  // denied or rate-block
  std::string text;            // the one line the caller gets
};

// An address is refused when a --deny range or the deny file covers it and
// no --allow range does; once any --allow is given, also when none covers it.
class CallGate final : public PollSource {
 public:
  using Clock = RateBlock::Clock;
  // now: the clock the rate block runs on (a test's own).
  explicit CallGate(const ServerSettings& options, std::function<Clock::time_point()> now = Clock::now);

  // The deny file could not be read at start: error() says why (the
  // listener does not start with a list it was told of but cannot read).
  const std::string& error() const { return error_; }

  // Takes the ranges, the deny file and the limits of options afresh. A
  // range or deny file that is bad keeps everything as it was; the error
  // says why (empty: reloaded). Rate blocks under way keep their end.
  std::string reload(const ServerSettings& options);

  // At accept. A web connection counts as a share of a call: a browser's
  // call takes several (the page, its files, the WebSocket).
  std::optional<Refusal> check(const sockaddr_storage& address, Transport transport = Transport::Telnet);
  // The same for a caller a trusted proxy names.
  std::optional<Refusal> check(const IpAddress& address, Transport transport);
  // The ranges alone, for a caller whose address only the node learns (one
  // behind a trusted proxy); the node's copy of the gate is the one of its fork.
  std::optional<Refusal> check_ranges(const IpAddress& address) const;

  // Failed log-ons of a call from group: each counts as one more call
  // toward its rate block, so that a guesser's calls run out sooner.
  void count_failed_logons(const std::string& group, int failures);

  std::size_t blocked_groups() const { return rate_.blocked(); }

  // Ends the blocks that are over, with a line in the log.
  int poll_fd() const override { return -1; }
  void on_ready(short) override {}
  int timeout_ms() const override;
  void on_tick() override;

 private:
  struct Lists {
    CidrList allow;
    CidrList deny;
  };
  static std::optional<Lists> lists_of(const ServerSettings& options, std::string& error);

  Lists lists_;
  RateLimits limits_;
  RateBlock rate_;
  std::function<Clock::time_point()> now_;
  std::string error_;
};

// The limits of the options, as the rate block takes them.
RateLimits rate_limits_of(const ServerSettings& options);

}  // namespace pbhost
