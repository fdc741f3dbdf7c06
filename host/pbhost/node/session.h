// One caller's session on this node, from log-on to log-off: four phases
// (open the line, log on, run the PEX or the menu, log off) over the hooks
// of the place it runs in (session_hooks.h).
#pragma once

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/metrics/session_end.h"
#include "host/pbhost/node/node_settings.h"
#include "host/pbhost/node/session_hooks.h"

namespace pbhost {

// pbhost's exit status for a session that ended so: 0 it ran, 1 it could not.
[[nodiscard]] int session_status(SessionEnd end);

// The session on a caller's line; why it ended.
[[nodiscard]] SessionEnd serve_session(const NodeSettings& options, Connection& connection, SessionHooks& hooks);

// Serves the single caller on connection. The exit status of pbhost: 0 when the
// session ran, 1 when it could not.
int run_session(const NodeSettings& options, Connection& connection);

}  // namespace pbhost
