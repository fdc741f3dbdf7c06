/*
 * Counts the connections that are logging on and refuses new ones at either limit. groups_ ties
 * each ticket to its group and per_group_ keeps the tally, so admit() and release() must change
 * both together. Nothing here locks, so calls must not overlap.
 */
#include "host/pbhost/server/admission/admission.h"

namespace pbhost {

std::optional<AdmissionRefusal> Admission::admit(std::string_view group, const AdmissionLimits& limits,
                                                 Ticket& ticket) {
  // When both limits are reached, PoolFull is the answer. A refusal leaves ticket and the counts
  // as they were.
  if (held() >= limits.in_all) return AdmissionRefusal::PoolFull;
  if (held_by(group) >= limits.per_address) return AdmissionRefusal::AddressBusy;
  ticket = next_++;
  groups_.emplace(ticket, std::string(group));
  const auto it = per_group_.find(group);
  if (it == per_group_.end()) {
    per_group_.emplace(std::string(group), 1);
  } else {
    ++it->second;
  }
  return std::nullopt;
}

void Admission::release(Ticket ticket) {
  const auto held = groups_.find(ticket);
  // A second release of the same ticket stops here, so it cannot lower the count of the group's
  // other connections.
  if (held == groups_.end()) return;
  const auto group = per_group_.find(held->second);
  // A group goes at 0, so the map does not grow with past callers. The ticket is erased last
  // because held->second is still read here.
  if (group != per_group_.end() && --group->second <= 0) per_group_.erase(group);
  groups_.erase(held);
}

int Admission::held_by(std::string_view group) const {
  const auto it = per_group_.find(group);
  return it == per_group_.end() ? 0 : it->second;
}

std::string admission_refusal_text(AdmissionRefusal refusal) {
  if (refusal == AdmissionRefusal::AddressBusy) {
    return "Too many calls from your address are logging on at once: please call again later.";
  }
  return "Too many callers are logging on just now: please call again later.";
}

metrics::RefusalReason admission_refusal_why(AdmissionRefusal refusal) {
  return refusal == AdmissionRefusal::AddressBusy ? metrics::RefusalReason::LogonAddressLimit
                                                  : metrics::RefusalReason::LogonPoolFull;
}

}  // namespace pbhost
