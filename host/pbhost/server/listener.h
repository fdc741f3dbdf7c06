// The node server: accepts callers on every transport's sockets (telnet,
// SSH, the web), each in a process of its own, so that a node that crashes
// takes no other node with it; a caller takes the lowest free node number
// when they give a name at log-on (admission/). It
// never waits on a caller: a caller it cannot take gets one line and the
// connection is closed at once.
#pragma once

#include "host/pbhost/server/server_settings.h"
#include "host/pbhost/server/service/call_settings.h"

namespace pbhost {

// Serves until SIGTERM or SIGINT: then it stops taking calls, lets every
// node say goodbye and log off, and returns 0 within 2 seconds. 1 when it
// cannot listen, or cannot start as a service (log file, account, settings).
// SIGHUP reads the settings again (board_reader, over options) and reopens
// the log file; no caller is dropped. Every key of [BOARD] and the deny
// file reach the next call; what only the command line sets (sockets,
// nodes, folders, drives, proxies) takes a restart.
int run_listener(const ServerSettings& options, const SettingsReader& board_reader);

}  // namespace pbhost
