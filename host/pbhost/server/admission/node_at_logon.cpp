/*
 * Gives a named caller a node in three steps: the address limit, the claim in the table, then the
 * entry in hosts.
 */
#include "host/pbhost/server/admission/node_at_logon.h"

namespace pbhost {

NodeGrant take_node_at_logon(NodeTable& table, CallerHosts& hosts, const LogOnAsk& ask, int max_per_address,
                             std::time_t now, const std::function<bool(int)>& may_take) {
  if (!ask.group.empty() && !within_address_limit(hosts, ask.group, max_per_address)) {
    return {std::nullopt, metrics::RefusalReason::AddressLimit, address_limit_text(max_per_address)};
  }
  // An empty may_take allows each candidate.
  const auto allowed = [&](int candidate) { return !may_take || may_take(candidate); };
  const CallInfo call{ask.transport, ask.peer};
  std::optional<int> node;
  if (table.local(ask.shown)) {
    node = table.claim(now, call, [&](int candidate) { return candidate == ask.shown && allowed(candidate); });
  }
  // Reached when the shown node is not this listener's or could not be claimed; any allowed node
  // will do now.
  if (!node) node = table.claim(now, call, allowed);
  if (!node) return {std::nullopt, metrics::RefusalReason::Busy, nodes_busy_text(table)};
  // Set only after a claim, so a refused caller does not count against the group.
  hosts.set(*node, ask.group, ask.peer);
  return {node, {}, {}};
}

std::string nodes_busy_text(const NodeTable& table) {
  // Both ends count: nodes 1 to 8 give 8 - 1 + 1 = 8.
  return "All " + std::to_string(table.last() - table.first() + 1) + " nodes are busy: please call again later.";
}

}  // namespace pbhost
