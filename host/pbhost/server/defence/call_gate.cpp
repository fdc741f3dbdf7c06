/*
 * Decides whether an address may call, by its ranges first and then by its rate, so a call the
 * ranges refuse does not count toward a block. Blocks start in check() or count_failed_logons()
 * and end in on_tick(), which timeout_ms() schedules. The rate block only reports these changes;
 * the log lines are written here. reload() replaces lists and limits but leaves the counts and
 * blocks alone.
 */
#include "host/pbhost/server/defence/call_gate.h"

#include <algorithm>

#include "host/pbhost/log/sysop_log.h"
#include "net/ip_address.h"

namespace pbhost {

namespace {

// Stops at the first bad text with the earlier ones already in list, so on false the caller has to
// discard the list, as lists_of() does.
bool add_ranges(const std::vector<std::string>& texts, std::string_view option, CidrList& list, std::string& error) {
  for (const auto& text : texts) {
    std::string why;
    const auto cidr = parse_cidr(text, why);
    if (!cidr) {
      error = "--" + std::string(option) + " " + why;
      return false;
    }
    list.add(*cidr);
  }
  return true;
}

std::string minutes_text(std::chrono::seconds left) {
  // Rounds up, and never says 0: 60 seconds give 1 minute, 61 give (61 + 59) / 60 = 2, and nothing
  // left still gives 1.
  const auto minutes = std::max<std::int64_t>(1, (left.count() + 59) / 60);
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

RateLimits rate_limits_of(const ServerSettings& options) {
  return RateLimits{options.rate_connects, std::chrono::seconds(options.rate_seconds),
                    std::chrono::seconds(options.rate_block_minutes * 60)};
}

CallGate::CallGate(const ServerSettings& options, std::function<Clock::time_point()> now)
    : limits_(rate_limits_of(options)), rate_(limits_), now_(std::move(now)) {
  // On failure lists_ stays empty and would refuse no one, so error() has to be looked at before
  // the gate is used.
  if (auto lists = lists_of(options, error_)) lists_ = std::move(*lists);
}

std::optional<CallGate::Lists> CallGate::lists_of(const ServerSettings& options, std::string& error) {
  Lists lists;
  if (!add_ranges(options.allow, "allow", lists.allow, error) || !add_ranges(options.deny, "deny", lists.deny, error)) {
    return std::nullopt;
  }
  if (!options.deny_file.empty()) {
    const auto file = read_cidr_file(options.deny_file, error);
    if (!file) return std::nullopt;
    lists.deny.add_all(*file);
  }
  return lists;
}

std::string CallGate::reload(const ServerSettings& options) {
  std::string error;
  // Built apart from lists_, so an error on the way leaves the ranges and limits in force
  // untouched.
  auto lists = lists_of(options, error);
  if (!lists) return error;
  lists_ = std::move(*lists);
  limits_ = rate_limits_of(options);
  rate_.set_limits(limits_);
  return {};
}

std::optional<Refusal> CallGate::check_ranges(const IpAddress& address) const {
  const bool allowed = lists_.allow.contains(address);
  if (!allowed && (!lists_.allow.empty() || lists_.deny.contains(address))) {
    return Refusal{metrics::RefusalReason::Denied, "This system takes no calls from your address."};
  }
  return std::nullopt;
}

std::optional<Refusal> CallGate::check(const sockaddr_storage& address, Transport transport) {
  const auto ip = ip_of(address);
  if (!ip) return std::nullopt;
  return check(*ip, transport);
}

std::optional<Refusal> CallGate::check(const IpAddress& ip, Transport transport) {
  if (auto refusal = check_ranges(ip)) return refusal;
  const std::string group = address_group(ip);
  // With a limit of 5 calls a group has 40 shares: the 41st web connection within the window
  // starts a block, as does the sixth whole call.
  const int shares = transport == Transport::Web ? 1 : RateBlock::kSharesPerCall;
  const auto verdict = rate_.on_connect(group, now_(), shares);
  if (verdict == RateBlock::Verdict::Allowed) return std::nullopt;
  // Only the connect that starts a block is logged here; those that follow get Blocked, so a
  // persistent caller does not repeat the line.
  if (verdict == RateBlock::Verdict::BlockStarts) {
    const std::string why =
        "more-than-" + std::to_string(limits_.connects) + "-calls-in-" + std::to_string(limits_.window.count()) + "s";
    write_log({.event = "block-start", .peer = group, .duration_s = limits_.block.count(), .why = why});
  }
  const auto end = rate_.block_end(group).value_or(now_());
  // A block past its end still refuses until on_tick() removes it. What is left is then zero or
  // less, and the text says 1 minute.
  const auto left = std::chrono::ceil<std::chrono::seconds>(end - now_());
  return Refusal{metrics::RefusalReason::RateBlock,
                 "Too many calls from your address: please call again in " + minutes_text(left) + "."};
}

void CallGate::count_failed_logons(const std::string& group, int failures) {
  if (group.empty()) return;
  for (int i = 0; i < failures; ++i) {
    // Takes the default shares, so each failure weighs as much as a whole call. Once a block has
    // started, further failures change nothing.
    if (rate_.on_connect(group, now_()) == RateBlock::Verdict::BlockStarts) {
      write_log({.event = "block-start", .peer = group, .duration_s = limits_.block.count(), .why = "failed-logons"});
    }
  }
}

int CallGate::timeout_ms() const {
  const auto next = rate_.next_end();
  if (!next) return -1;
  return ms_until(*next, now_());
}

void CallGate::on_tick() {
  for (const auto& group : rate_.expire(now_())) {
    write_log({.event = "block-end", .peer = group});
  }
}

}  // namespace pbhost
