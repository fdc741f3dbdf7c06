#include "host/pbhost/caller/caller_screen.h"

#include <algorithm>

#include "term/cell_grid.h"
#include "term/sgr.h"

namespace pbhost {

// From a reset, so that it does not depend on what the PEX's own sequences left on.
std::string sgr_for_attr(std::uint8_t attr) { return term::sgr_change(term::kDefaultAttr, attr, false); }

std::string host_text_to_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n': out += "\r\n"; break;
      case '\f': out += "\x1b[2J\x1b[H"; break;
      case 1: out += sgr_for_attr(kHostColour1); break;
      case 3: out += sgr_for_attr(kHostColour3); break;
      case 5: out += sgr_for_attr(kHostColour5); break;
      default: out += c; break;
    }
  }
  return out;
}

void CallerScreen::goto_xy(int col, int row) {
  col = std::clamp(col, 1, term::kCols);
  row = std::clamp(row, 1, term::kRows);
  screen_.feed("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

}  // namespace pbhost
