// The console on the process's own standard streams.
//  - stdout a terminal: ANSI frames through FrameRenderer, one write each,
//    at most about 30 a second, and always before a pause, before a key
//    wait and at exit; raw keyboard mode, undone on every exit and signal.
//  - stdout not a terminal: no escape codes; each screenful goes out as
//    plain text (term::plain_text) when it is about to be cleared and at exit.
//  - keys from stdin, whatever it is (a terminal, a pipe, a file).
#pragma once

#include <chrono>
#include <memory>

#include "console/text_screen.h"
#include "term/frame_renderer.h"
#include "term/tty.h"

namespace console {

class TerminalConsole : public TextScreen {
 public:
  TerminalConsole(int in_fd = 0, int out_fd = 1);
  ~TerminalConsole() override;  // final flush and terminal restore

  void write(std::string_view text) override;
  void put_char(std::uint8_t ch) override;
  bool key_waiting() override;
  int read_key() override;
  void pause_ms(unsigned ms) override;
  bool shows_progress() const override { return tty_out_; }

  // Sends what is pending now (a frame, or nothing for a log).
  void flush();

 protected:
  void before_clear() override;

 private:
  // Called after every write: inline, as only a terminal has frames to send.
  void maybe_flush() {
    if (tty_out_) flush_if_due();
  }
  void flush_if_due();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool tty_out_;
};

}  // namespace console
