// A caller on a telnet socket. Output is never waited for: bytes the
// socket cannot take yet stay in a buffer of our own, and while anything is
// still on its way the line is not ready for the next frame, so the host
// skips frames (it only ever sends the newest) instead of queueing them.
// A caller whose backlog passes the cap, or who takes nothing for long, is
// dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/telnet/telnet_input.h"
#include "host/pbhost/caller/telnet/telnet_options.h"

namespace pbhost::telnet {

class TelnetConnection final : public Connection {
 public:
  TelnetConnection(int socket_fd, const TelnetSettings& settings);
  // Hands what is left to the socket (within a short time) and closes it;
  // the connection itself ends too unless it is a door's.
  ~TelnetConnection() override;
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return input_ended_ && keys_.empty(); }

  bool send(std::string_view bytes) override;
  bool ready_for_frame() override;
  std::optional<WindowSize> window_size() const override { return options_.window(); }
  bool take_resize() override { return options_.take_resize(); }
  std::string terminal_type() const override { return options_.terminal_type(); }

 private:
  using Clock = std::chrono::steady_clock;
  void negotiate();
  // Waits up to timeout_ms for input (and room for pending output) and
  // takes in what arrived.
  void receive(int timeout_ms);
  void queue_raw(std::string_view bytes);
  void flush();
  std::size_t unsent_in_socket() const;
  void check_backlog();
  void drop();
  void linger();

  int fd_;
  TelnetSettings settings_;
  TelnetInput input_;
  TelnetOptions options_;
  std::string keys_;  // arrived, not taken yet: one burst, as a rule
  std::string pending_;            // output the socket has not taken yet
  std::uint64_t handed_over_ = 0;  // bytes the socket has taken so far
  std::uint64_t delivered_ = 0;    // of those, bytes the caller has received
  Clock::time_point last_progress_;  // when the caller last took output, or none waited
  bool input_ended_ = false;
  bool output_failed_ = false;
};

}  // namespace pbhost::telnet
