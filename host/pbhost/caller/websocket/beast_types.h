// The Boost.Beast types the web transport's own files share; nothing
// outside caller/websocket/ sees them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>

#include "host/pbhost/caller/websocket/subprotocol.h"
#include "host/pbhost/caller/wire/byte_wire.h"

namespace pbhost::websocket {

namespace net = boost::asio;
namespace beast = boost::beast;
using WebSocketStream = beast::websocket::stream<beast::tcp_stream>;

// A WebSocket whose handshake is done, as a wire. io runs every operation
// of ws, and goes with it. page_signals: the page asked for the signals of
// page_signal.h.
std::unique_ptr<ByteWire> make_websocket_wire(std::unique_ptr<net::io_context> io, std::unique_ptr<WebSocketStream> ws,
                                              Subprotocol protocol, bool page_signals);

}  // namespace pbhost::websocket
