// One caller's session on this node, from log-on to log-off.
#pragma once

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/options.h"

namespace pbhost {

// Serves the caller on connection. The exit status of pbhost: 0 when the
// session ran, 1 when it could not.
int run_session(const HostOptions& options, Connection& connection);

}  // namespace pbhost
