// A call on the web listener: one HTTP request, which is either the page
// (served, and no caller came) or a WebSocket carrying a telnet caller.
#pragma once

#include <memory>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// nullptr: the page was served, or the request failed or was refused.
std::unique_ptr<Connection> open_web_call(const ServerSettings& options, NodeCall& call);

}  // namespace pbhost
