// What the caller's terminal gets: whole frames, each the difference
// between what it shows and what the host means it to show, sent in one
// write. Keeps its own model of every byte sent (the screen --screen shows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "term/ansi_screen.h"
#include "term/charset.h"
#include "term/frame_renderer.h"

namespace pbhost {

// Writes bytes to the caller; false when they could not be delivered.
using ByteSink = std::function<bool(std::string_view)>;

// CP437 bytes of an ANSI file in the caller's character set (sequences are ASCII and stay).
std::string cp437_in_charset(std::string_view cp437, term::Charset charset);

class CallerOutput {
 public:
  CallerOutput(term::RenderOptions options, ByteSink sink);

  // Each frame is told which rows of want may have changed since the one
  // before (FrameRenderer::render); by default all of them.

  // Raw bytes of an ANSI screen go out after whatever want shows now,
  // with the next frame.
  void queue_raw(const term::AnsiScreen& want, std::string_view cp437,
                 std::uint32_t rows_touched = term::AnsiScreen::kEveryRow);
  // One write with everything needed to show want; nothing when nothing
  // changed. False when the write failed.
  bool send_frame(const term::AnsiScreen& want, std::uint32_t rows_touched = term::AnsiScreen::kEveryRow);
  // The last frame, which also leaves the terminal in its normal state
  // (and sends undo, for modes of the terminal set by raw bytes).
  bool send_last_frame(const term::AnsiScreen& want, std::string_view undo = {},
                       std::uint32_t rows_touched = term::AnsiScreen::kEveryRow);
  // The terminal's state is unknown: the next frame repaints everything.
  void repaint() { renderer_.invalidate(); }
  void fit(int cols, int rows, bool line_editing) { renderer_.fit(cols, rows, line_editing); }
  // Changed text in whole runs, for a screen reader (RenderOptions::contiguous).
  void set_contiguous(bool on) { renderer_.set_contiguous(on); }

  const term::AnsiScreen& sent() const { return sent_; }

 private:
  void frame(const term::AnsiScreen& want, std::uint32_t rows_touched);  // into frame_
  bool send();

  term::Charset charset_;
  ByteSink sink_;
  term::FrameRenderer renderer_;
  term::AnsiScreen sent_;
  std::string queued_;
  std::string frame_;
};

}  // namespace pbhost
