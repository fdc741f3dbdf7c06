// The board and its nodes as JSON, for the sysop's own tools:
//   {"board": {"version": "1.0.0", "nodes": 4, "nodes_in_use": 1, ...},
//    "nodes": [{"node": 1, "state": "online", "user": "Ann", ...}, ...]}
// Every node is listed; state is "free", "logging-on", "online" or
// "logging-off". Only the callers' view (for the sysop, over the console's
// socket) gives a busy node's caller: since when, their transport, address
// and, once known, name, terminal type, charset and seconds since their
// last key, and the machine when another one serves it. The counts' view
// (what anyone reaching the status port sees) stops at node and state.
// With the board's counters, "board" also has "logons" by result and, once
// counted, "accounts". Times are UTC in ISO 8601, names UTF-8.
#pragma once

#include <ctime>
#include <string>

#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/board/node_table.h"

namespace pbhost {

inline constexpr std::string_view kStatusContentType = "application/json";

struct BoardFacts {
  std::time_t started = 0;
  std::size_t blocked_groups = 0;
  const metrics::CounterBlock* counters = nullptr;  // the log-ons and accounts; none: left out
};

enum class StatusView { Counts, Callers };

std::string status_page(const NodeTable& table, const BoardFacts& board, std::time_t now, StatusView view);

}  // namespace pbhost
