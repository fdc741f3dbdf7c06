// Each transport's line to a caller, as the node server opens it: the one
// place that knows which Connection serves which listening socket.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// In the listener, before any node is forked: what the transports of these
// sockets need made or read once (the SSH host key, whose fingerprint the
// sysop's log shows). False, with the reason on standard error, when the
// server cannot serve them.
bool prepare_node_connections(const ServerSettings& options, const std::vector<ListenSocket>& sockets);

// In the node process, on the accepted socket (the connection takes it over).
// nullptr: no caller came after all (a handshake that failed, or a web
// request for the page rather than a call); the descriptor is closed.
// Behind a trusted proxy, call.peer becomes the caller's real address.
std::unique_ptr<Connection> open_node_connection(const ServerSettings& options, NodeCall& call);

// Bytes a second a caller's line is read at: what the key rate takes
// (0: no bound).
[[nodiscard]] std::size_t line_read_rate(const ServerSettings& options);

// The one line a caller who cannot be taken gets, in the transport's own
// form, written without waiting; the listener then closes the socket.
void refuse_call(Transport transport, int fd, std::string_view text);

}  // namespace pbhost
