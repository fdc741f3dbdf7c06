// The local terminal as a caller's connection: standard input and output,
// raw mode while it lives, blocking writes (a terminal takes a frame at
// once), the window's size from the terminal and SIGWINCH for its changes.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/pbhost/caller/connection.h"
#include "term/charset.h"
#include "term/frame_renderer.h"
#include "term/tty.h"

namespace pbhost {

namespace {

volatile std::sig_atomic_t g_window_changed = 0;

void note_window_change(int) { g_window_changed = 1; }

class TerminalConnection final : public Connection {
 public:
  TerminalConnection(int in_fd, int out_fd)
      // Autowrap back on too: a small window has it turned off.
      : keys_(in_fd), out_fd_(out_fd), raw_mode_(in_fd, out_fd, term::restore_sequence() + "\x1b[?7h") {
    if (term::is_tty(out_fd_)) {
      struct sigaction action {};
      action.sa_handler = note_window_change;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGWINCH, &action, nullptr);
    }
  }

  std::optional<unsigned char> read_key(int timeout_ms) override { return keys_.read_key(timeout_ms); }
  bool ended() const override { return keys_.eof(); }
  bool send(std::string_view bytes) override { return term::write_all(out_fd_, bytes); }

  std::optional<WindowSize> window_size() const override {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
    return WindowSize{size.ws_col, size.ws_row};
  }
  bool take_resize() override {
    if (!g_window_changed) return false;
    g_window_changed = 0;
    return true;
  }
  std::string terminal_type() const override {
    const char* type = std::getenv("TERM");
    return type ? type : "";
  }
  // The locale says what the sysop's terminal shows; TERM what it can do.
  TerminalTraits terminal_traits() const override {
    return {term::charset_from_locale(), traits_of_terminal_type(terminal_type()).line_editing};
  }

 private:
  term::KeyReader keys_;
  int out_fd_;
  term::RawMode raw_mode_;
};

}  // namespace

std::unique_ptr<Connection> open_terminal_connection(int in_fd, int out_fd) {
  return std::make_unique<TerminalConnection>(in_fd, out_fd);
}

}  // namespace pbhost
