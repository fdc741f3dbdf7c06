// A ByteWire on a connected TCP socket.
#pragma once

#include <memory>

#include "host/pbhost/caller/wire/byte_wire.h"

namespace pbhost {

// Takes fd over (closed with the wire). own_line false: a door's socket,
// whose BBS keeps the line, so its buffer and its end are left alone.
std::unique_ptr<ByteWire> open_tcp_wire(int fd, bool own_line);

}  // namespace pbhost
