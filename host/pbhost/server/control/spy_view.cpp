#include "host/pbhost/server/control/spy_view.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/pbhost/caller/terminal/terminal_type.h"
#include "host/pbhost/log/sysop_log.h"
#include "term/ansi_screen.h"
#include "term/cell_grid.h"
#include "term/frame_renderer.h"
#include "term/tty.h"

namespace pbhost {

namespace {

volatile std::sig_atomic_t g_window_changed = 0;

void note_window_change(int) { g_window_changed = 1; }

term::RenderOptions sysop_terminal() {
  term::RenderOptions options;
  options.charset = term::charset_from_locale();
  const char* type = std::getenv("TERM");
  options.line_editing = traits_of_terminal_type(type ? type : "").line_editing;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    options.cols = std::min<int>(size.ws_col, term::kCols);
    options.rows = std::min<int>(size.ws_row, term::kRows);
  }
  return options;
}

enum class Ended { Key, CallEnded, Failed };

// Until a key or the end of the node's stream; the screen drawn as it goes.
Ended follow(int fd, const std::string& already_read, term::AnsiScreen& screen, term::FrameRenderer& renderer) {
  screen.feed(already_read);
  for (;;) {
    if (g_window_changed) {
      g_window_changed = 0;
      const term::RenderOptions now = sysop_terminal();
      renderer.fit(now.cols, now.rows, now.line_editing);
      renderer.invalidate();
    }
    if (!term::write_all(STDOUT_FILENO, renderer.render(screen.grid(), screen.cursor()))) return Ended::Failed;
    pollfd watched[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Ended::Failed;
    }
    if (watched[1].revents != 0) return Ended::Key;
    if (watched[0].revents == 0) continue;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Ended::CallEnded;
    screen.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

int watch_node(int fd, term::Charset node_charset, const std::string& already_read, const std::string& node) {
  term::AnsiScreen screen(node_charset);
  term::FrameRenderer renderer(sysop_terminal());
  // A window that changes size is drawn again in full (the poll is interrupted for it).
  struct sigaction action {};
  action.sa_handler = note_window_change;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, nullptr);
  Ended how;
  std::string leave;
  {
    term::RawMode raw(STDIN_FILENO, STDOUT_FILENO, term::restore_sequence() + "\x1b[?7h",
                      term::RawMode::SignalKeys::Kept);
    how = follow(fd, already_read, screen, renderer);
    if (how == Ended::Key) {
      // The key itself is the sysop's, not the shell's.
      char key[64];
      [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, key, sizeof key);
    }
    leave = term::cursor_below_text(renderer.terminal().grid());
  }
  term::write_all(STDOUT_FILENO, leave);
  switch (how) {
    case Ended::Key: std::printf("Stopped watching node %s.\n", node.c_str()); return 0;
    case Ended::CallEnded: std::printf("The call on node %s has ended.\n", node.c_str()); return 0;
    case Ended::Failed: break;
  }
  report_problem("spy", "lost the node's screen");
  return 1;
}

}  // namespace pbhost
