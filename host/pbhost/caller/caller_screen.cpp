#include "host/pbhost/caller/caller_screen.h"

#include <algorithm>

#include "term/cell_grid.h"
#include "term/sgr.h"

namespace pbhost {

// From a reset, so that it does not depend on what the PEX's own sequences left on.
term::ShortBytes sgr_for_attr(std::uint8_t attr) { return term::sgr_change(term::kDefaultAttr, attr, false); }

void CallerScreen::text(std::string_view text) {
  // Runs of ordinary bytes go to the model as they are, between the
  // host's own codes.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\f' && c != 1 && c != 3 && c != 5) continue;
    screen_.feed(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '\n': screen_.feed("\r\n"); break;
      case '\f': screen_.feed("\x1b[2J\x1b[H"); break;
      case 1: screen_.feed(sgr_for_attr(kHostColour1)); break;
      case 3: screen_.feed(sgr_for_attr(kHostColour3)); break;
      default: screen_.feed(sgr_for_attr(kHostColour5)); break;
    }
  }
  screen_.feed(text.substr(run));
}

void CallerScreen::goto_xy(int col, int row) {
  term::ShortBytes cup("\x1b[");
  cup.append_number(std::clamp(row, 1, term::kRows));
  cup.push_back(';');
  cup.append_number(std::clamp(col, 1, term::kCols));
  cup.push_back('H');
  screen_.feed(cup);
}

}  // namespace pbhost
