// Why the listener turned a connection away at once, as the sysop's log
// and the metrics say it. Here, below every floor that refuses or counts.
#pragma once

#include <cstddef>
#include <string_view>

namespace pbhost::metrics {

// Busy: every node taken. NoProcess: a node could not be forked.
// RateBlock: too many calls from the address. Denied: a deny range covers it.
// LogonAddressLimit, LogonPoolFull: no ticket to log on, for the address or for all.
enum class RefusalReason { Busy, AddressLimit, NoProcess, RateBlock, Denied, LogonAddressLimit, LogonPoolFull };
inline constexpr std::size_t kRefusalReasons = static_cast<std::size_t>(RefusalReason::LogonPoolFull) + 1;

// The log's word for it: "busy", "address-limit", "no-process", "rate-block", "denied"...
[[nodiscard]] constexpr std::string_view refusal_word(RefusalReason why) {
  switch (why) {
    case RefusalReason::Busy: return "busy";
    case RefusalReason::AddressLimit: return "address-limit";
    case RefusalReason::NoProcess: return "no-process";
    case RefusalReason::RateBlock: return "rate-block";
    case RefusalReason::Denied: return "denied";
    case RefusalReason::LogonAddressLimit: return "logon-address-limit";
    case RefusalReason::LogonPoolFull: return "logon-pool-full";
  }
  return "";
}

}  // namespace pbhost::metrics
