// A caller speaking telnet over a ByteWire (a TCP socket, or a WebSocket
// carrying the same byte stream). Output is never waited for: bytes the
// wire cannot take yet stay in a buffer of our own, and while anything is
// still on its way the line is not ready for the next frame, so the host
// skips frames (it only ever sends the newest) instead of queueing them.
// A caller whose backlog passes the cap, or who takes nothing for long, is
// dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/line_state.h"
#include "host/pbhost/caller/telnet/telnet_input.h"
#include "host/pbhost/caller/telnet/telnet_options.h"
#include "host/pbhost/caller/wire/backlog_watch.h"
#include "host/pbhost/caller/wire/byte_wire.h"
#include "host/pbhost/caller/wire/read_allowance.h"

namespace pbhost {

// Telnet over any wire; the wire is closed with the connection.
std::unique_ptr<Connection> open_telnet_over(std::unique_ptr<ByteWire> wire, const TelnetSettings& settings);

namespace telnet {

class TelnetConnection final : public Connection {
 public:
  TelnetConnection(std::unique_ptr<ByteWire> wire, const TelnetSettings& settings);
  // Hands what is left to the wire (within a short time) and ends it;
  // the line itself ends too unless it is a door's.
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return line_.ended(); }

  bool send(std::string_view bytes) override;
  bool ready_for_frame() override;
  std::optional<WindowSize> window_size() const override { return options_.window(); }
  bool take_resize() override { return options_.take_resize(); }
  std::string terminal_type() const override { return options_.terminal_type(); }
  void tell_plain_mode(bool on) override { wire_->tell_plain_mode(on); }

 private:
  using Clock = std::chrono::steady_clock;
  void negotiate();
  // Waits up to timeout_ms for input (and room for pending output) and
  // takes in what arrived.
  void receive(int timeout_ms);
  void queue_raw(std::string_view bytes);
  void flush();
  void check_backlog();
  void check_backlog(std::size_t in_flight);
  void linger();

  std::unique_ptr<ByteWire> wire_;
  TelnetInput input_;
  TelnetOptions options_;
  LineState line_;
  std::uint64_t handed_over_ = 0;  // bytes the wire has taken so far
  BacklogWatch backlog_;
  ReadAllowance allowance_;
  // The kernel's count of bytes in flight when last asked, and handed_over_ then.
  std::size_t in_flight_asked_ = 0;
  std::uint64_t handed_when_asked_ = 0;
  // When a look at the line last found nothing; none: it found input since.
  std::optional<Clock::time_point> found_nothing_at_;
};

}  // namespace telnet
}  // namespace pbhost
