// One caller's session on this node, from log-on to log-off.
#pragma once

#include "host/pbhost/options.h"

namespace pbhost {

// The exit status of pbhost: 0 when the session ran, 1 when it could not.
int run_session(const HostOptions& options);

}  // namespace pbhost
