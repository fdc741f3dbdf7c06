// A caller's line as bytes both ways, with no protocol of its own on top:
// a TCP socket is one, a WebSocket another. Nothing here waits unless asked
// to, so the protocol above (telnet) keeps its own buffer and its own view
// of how far behind the caller is.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "host/pbhost/caller/deadline.h"

namespace pbhost {

class ByteWire {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~ByteWire() = default;

  // How much of bytes the line took now, maybe none; nullopt: it is broken.
  virtual std::optional<std::size_t> write_some(std::string_view bytes) = 0;
  // Up to size bytes that have arrived, never waiting; 0: none yet;
  // nullopt: the caller hung up or the line broke.
  virtual std::optional<std::size_t> read_some(char* data, std::size_t size) = 0;
  // Waits up to timeout_ms (-1: no bound) for input, and with want_output
  // for room to write; may return early. False when it is sure that no
  // input came, so that nothing need be read.
  virtual bool wait(int timeout_ms, bool want_input, bool want_output) = 0;
  // Bytes write_some took that the caller has not received yet.
  virtual std::size_t in_flight() const = 0;
  // The end of a call on a line of our own: by deadline, what was taken is
  // sent, our side closes first and what the caller still sends is read
  // until they close too, so the goodbye is not destroyed by a reset.
  virtual void finish(Clock::time_point deadline) = 0;
  // The call's plain mode changed: a wire with messages of its own beside
  // the bytes (a WebSocket the page asked signals on) sends one, after what
  // it has taken already; the others ignore it.
  virtual void tell_plain_mode(bool /*on*/) {}
};

}  // namespace pbhost
