// The line to one caller: where their keys come from and where their
// frames go. The local terminal, telnet (on a socket, a door's inherited
// socket or a WebSocket) and SSH are implementations; everything that
// serves a caller is written against this interface only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/caller/caller_input.h"
#include "host/pbhost/caller/terminal/terminal_type.h"

namespace pbhost {

struct WindowSize {
  int cols = 80;
  int rows = 25;
};

class Connection : public KeySource {
 public:
  // Sends all of bytes; false when the caller is gone (or dropped for a
  // backlog they never read).
  virtual bool send(std::string_view bytes) = 0;
  // Whether a frame sent now would go out without queueing behind what the
  // caller has not taken yet. A slow line answers false and the host keeps
  // only its newest frame until it turns true.
  virtual bool ready_for_frame() { return true; }
  // The caller's window, when the line tells it.
  virtual std::optional<WindowSize> window_size() const { return std::nullopt; }
  // True once after every change of the window (the screen is repainted).
  virtual bool take_resize() { return false; }
  // What the caller's terminal calls itself, empty when it does not say.
  virtual std::string terminal_type() const { return {}; }
  // The bytes the terminal wants (the command line may still override them).
  virtual TerminalTraits terminal_traits() const { return traits_of_terminal_type(terminal_type()); }
  // The call's plain mode changed: a line with a channel beside the
  // terminal's bytes (the web page's) passes it on there; the others, whose
  // terminal would show anything sent, ignore it.
  virtual void tell_plain_mode(bool /*on*/) {}
};

// Telnet on a connected socket. Negotiate sends the opening options and
// waits a moment for the answers; AlreadyNegotiated is a door's socket,
// whose BBS has done that and still holds the line when the door ends.
enum class TelnetStart { Negotiate, AlreadyNegotiated };

struct TelnetSettings {
  TelnetStart start = TelnetStart::Negotiate;
  // Bytes the caller may leave unread before they are dropped.
  std::size_t max_backlog = 64 * 1024;
  // How long output may wait with the caller taking none of it before
  // they are dropped.
  int max_stall_ms = 60'000;
  // Bytes a second the line is read at, telnet commands and all (0: no
  // bound); more waits in the kernel.
  std::size_t read_per_second = 0;
};

// The local terminal (or any streams): raw mode while it lives when in_fd
// is a terminal.
std::unique_ptr<Connection> open_terminal_connection(int in_fd, int out_fd);
// Takes the descriptor over: it is closed when the connection dies, and
// with a line of our own (Negotiate) the TCP connection is ended first.
std::unique_ptr<Connection> open_telnet_connection(int socket_fd, const TelnetSettings& settings);

}  // namespace pbhost
