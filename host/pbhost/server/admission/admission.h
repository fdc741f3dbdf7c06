// The connections that are logging on: each holds a ticket from accept
// until its caller gives a name (or it ends), and no node. Tickets are
// bounded per address group and in all, apart from the board's nodes, so
// that connections that never log on (a silent telnet client, an SSH
// handshake left unfinished, a browser's spare connection) cannot keep
// callers off the board. The limits are given at each admission, so that a
// reload of the settings reaches the next connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/metrics/refusal_reason.h"

namespace pbhost {

struct AdmissionLimits {
  int per_address = 2;  // tickets one address group may hold at once
  int in_all = 32;      // tickets held at once, whatever the address
};

enum class AdmissionRefusal { AddressBusy, PoolFull };

class Admission {
 public:
  using Ticket = std::uint64_t;

  // A ticket for a connection from group, or why there is none.
  [[nodiscard]] std::optional<AdmissionRefusal> admit(std::string_view group, const AdmissionLimits& limits,
                                                      Ticket& ticket);
  // The connection logged on or ended; an unknown ticket is ignored.
  void release(Ticket ticket);

  [[nodiscard]] int held() const { return static_cast<int>(groups_.size()); }
  [[nodiscard]] int held_by(std::string_view group) const;

 private:
  std::map<Ticket, std::string> groups_;  // each ticket's address group
  std::map<std::string, int, std::less<>> per_group_;
  Ticket next_ = 1;
};

// What a connection refused a ticket is told, and the log's why.
[[nodiscard]] std::string admission_refusal_text(AdmissionRefusal refusal);
[[nodiscard]] metrics::RefusalReason admission_refusal_why(AdmissionRefusal refusal);

}  // namespace pbhost
