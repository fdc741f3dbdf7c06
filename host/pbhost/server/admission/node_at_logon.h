// A node for a caller who has just given a name: the lowest free node of
// this listener, the one the log-on screen showed if it is still free, as
// long as the caller's address group is within the per-address limit. It
// is the one place that says "All N nodes are busy", so that only a caller
// who logged on and found no node hears it.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/metrics/refusal_reason.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/calls/caller_hosts.h"

namespace pbhost {

struct LogOnAsk {
  int shown = 0;      // the node the log-on screen named; 0: none
  std::string group;  // the caller's address group; empty: not counted (a proxy's, unnamed)
  std::string peer;   // "host:port", for the log
  std::string transport;
};

struct NodeGrant {
  std::optional<int> node;
  metrics::RefusalReason why{};  // the log's, when there is no node
  std::string text;              // what the caller is told then
};

// may_take as NodeTable::claim takes it (a node an earlier listener still
// holds is not taken). The node, when granted, is LoggingOn in table and
// counts against the caller's group in hosts.
[[nodiscard]] NodeGrant take_node_at_logon(NodeTable& table, CallerHosts& hosts, const LogOnAsk& ask,
                                           int max_per_address, std::time_t now,
                                           const std::function<bool(int)>& may_take = {});

// "All 8 nodes are busy: please call again later."
[[nodiscard]] std::string nodes_busy_text(const NodeTable& table);

}  // namespace pbhost
