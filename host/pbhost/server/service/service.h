// The node server run as a system service with or without systemd: its
// log file, the account it runs as, and what SIGHUP reads again.
#pragma once

#include "host/pbhost/server/server_settings.h"
#include "host/pbhost/server/service/call_settings.h"

namespace pbhost {

// Before the sockets are bound: the log goes to --log-file from here on.
// False (said on standard error) when it cannot.
bool open_service_log(const ServerSettings& options);

// Once they are bound: the account of --user, then the log file opened
// again as that account, since SIGHUP opens it as that account too; then
// the [BOARD] settings. False (said in the log) when any of it fails.
bool settle_service(const ServerSettings& options, CallSettings& settings);

// SIGHUP: the log file opened again (logrotate has renamed it), then the
// [BOARD] settings read again for the calls to come.
void reload_service(const ServerSettings& options, CallSettings& settings);

}  // namespace pbhost
