// The status server of a node server: --status-listen's socket, serving
// /status from the node table and /metrics from the shared counters.
#pragma once

#include <memory>
#include <string>

#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/defence/call_gate.h"
#include "host/pbhost/server/server_settings.h"
#include "host/pbhost/server/status/status_server.h"

namespace pbhost {

struct BoardStatus {
  std::unique_ptr<StatusServer> server;  // none: not asked for, or error says why
  std::string error;
};

// The references must outlive the server. The log says where it listens.
// inherited_fd: the socket an upgraded program handed over, in place of
// binding address again.
BoardStatus open_board_status(const ListenAddress& address, const NodeTable& table, const CallGate& gate,
                              const metrics::SharedCounters& counters, int inherited_fd = -1);

}  // namespace pbhost
