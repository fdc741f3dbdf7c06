// What the host means the caller to see: the host's output, with its
// control codes interpreted, applied to a model of an ANSI-BBS terminal.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/ansi_screen.h"
#include "term/short_bytes.h"

namespace pbhost {

// The host's colour set behind the in-line codes 1, 3 and 5.
inline constexpr std::uint8_t kHostColour1 = 0x0B;  // light cyan
inline constexpr std::uint8_t kHostColour3 = 0x0E;  // yellow
inline constexpr std::uint8_t kHostColour5 = 0x09;  // light blue

// The SGR sequence that sets a PC attribute whatever the terminal had.
term::ShortBytes sgr_for_attr(std::uint8_t attr);

class CallerScreen {
 public:
  // The host's text output: "\n" starts a new line at column 1, form feed
  // clears the screen, bytes 1, 3 and 5 switch to the host colours;
  // everything else (ANSI sequences included) is passed on.
  void text(std::string_view bytes);
  // An ANSI screen file: its bytes as they are.
  void raw(std::string_view bytes) { screen_.feed(bytes); }
  void set_color(std::uint8_t attr) { screen_.feed(sgr_for_attr(attr)); }
  // Positions outside the 80x25 screen go to its nearest edge.
  void goto_xy(int col, int row);

  const term::AnsiScreen& model() const { return screen_; }
  // The rows drawn on since the last take, for the caller's one renderer.
  std::uint32_t take_touched_rows() { return screen_.take_touched_rows(); }

 private:
  term::AnsiScreen screen_{term::Charset::Cp437};
};

}  // namespace pbhost
