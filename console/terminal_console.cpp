#include "console/terminal_console.h"

#include <time.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "term/charset.h"
#include "term/plain_text.h"

namespace console {
namespace {

// The monotonic clock at the resolution of the kernel's tick (1-4 ms), read
// in a few nanoseconds where the exact one costs tens: it is asked once per
// write and per key test, and the intervals below need no more.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};
// About 30 frames a second: fast enough to look smooth, few enough that a
// slow link is not flooded.
constexpr auto kFrameInterval = std::chrono::milliseconds(33);
// Each look at the keyboard is a system call, and a program may ask once
// per line of a file; no one types faster than this. (With the clock's
// tick it is once a tick.)
constexpr auto kKeyPollInterval = std::chrono::milliseconds(1);

}  // namespace

struct TerminalConsole::Impl {
  Impl(int in, int out) : in_fd(in), out_fd(out), tty_out(term::is_tty(out)), keys(in) {
    // Only a terminal gets frames; a log is plain text.
    if (tty_out) renderer.emplace(term::RenderOptions{term::charset_from_locale(), true});
    if (term::is_tty(in_fd)) {
      raw.emplace(in_fd, out_fd, tty_out ? term::restore_sequence() : std::string(), term::RawMode::SignalKeys::Kept);
    } else if (tty_out) {
      output_restore.emplace(out_fd, term::restore_sequence());
    }
  }

  int in_fd;
  int out_fd;
  bool tty_out;
  std::optional<term::FrameRenderer> renderer;
  std::optional<term::RawMode> raw;
  std::optional<term::OutputRestore> output_restore;
  term::KeyReader keys;
  std::optional<unsigned char> peeked;
  // The first frame waits like any other: a short run then shows its
  // screen once, complete, at the end.
  Clock::time_point last_frame = Clock::now();
  Clock::time_point next_key_poll{};
  bool drawn_since_dump = false;
};

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : impl_(std::make_unique<Impl>(in_fd, out_fd)), tty_out_(impl_->tty_out) {}

TerminalConsole::~TerminalConsole() {
  if (impl_->tty_out) {
    // The screen stays as it is; the shell's prompt goes on the line
    // below the last text, or on a fresh bottom line when the screen is full.
    // One write with the last frame.
    const std::string last = impl_->renderer->render(grid(), cursor()) + "\x1b[0m" + term::cursor_below_text(grid());
    term::write_all(impl_->out_fd, last);
  } else {
    before_clear();
  }
  // impl_'s guards now put the terminal back (colours, cursor, keyboard mode).
}

void TerminalConsole::write(std::string_view text) {
  TextScreen::write(text);
  impl_->drawn_since_dump = true;
  maybe_flush();
}

void TerminalConsole::put_char(std::uint8_t ch) {
  TextScreen::put_char(ch);
  impl_->drawn_since_dump = true;
  maybe_flush();
}

bool TerminalConsole::key_waiting() {
  maybe_flush();
  if (!impl_->peeked) {
    const auto now = Clock::now();
    if (now >= impl_->next_key_poll) {
      impl_->peeked = impl_->keys.read_key(0);
      impl_->next_key_poll = now + kKeyPollInterval;
    }
  }
  return impl_->peeked.has_value();
}

int TerminalConsole::read_key() {
  flush();
  if (auto key = std::exchange(impl_->peeked, std::nullopt)) return *key;
  // End of input (or a signal) gives 0 rather than a wait for ever.
  return impl_->keys.read_key(-1).value_or(0);
}

void TerminalConsole::pause_ms(unsigned ms) {
  flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TerminalConsole::flush() {
  if (!impl_->tty_out) return;
  const std::string frame = impl_->renderer->render(grid(), cursor());
  if (!frame.empty()) term::write_all(impl_->out_fd, frame);
  impl_->last_frame = Clock::now();
}

void TerminalConsole::before_clear() {
  if (impl_->tty_out || !impl_->drawn_since_dump) return;
  const std::string text = term::plain_text(grid());
  if (!text.empty()) term::write_all(impl_->out_fd, text);
  impl_->drawn_since_dump = false;
}

void TerminalConsole::flush_if_due() {
  if (Clock::now() - impl_->last_frame >= kFrameInterval) flush();
}

}  // namespace console
