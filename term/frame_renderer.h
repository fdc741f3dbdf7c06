// Turns "what the screen should show" into the fewest ANSI bytes that get
// a terminal there from what it shows now, in the spirit of a terminal
// multiplexer's output layer: the caller keeps one desired grid, the
// renderer keeps its model of the terminal and sends only differences.
//
// Output assumptions: an ANSI terminal with deferred wrap (writing column
// 80 leaves the cursor there until the next character); the renderer never
// relies on wrapping and always positions explicitly after column 80.
// The bytes it returns, fed to AnsiScreen, give exactly the desired grid
// and cursor (that is its contract, and what its tests and fuzzer check).
#pragma once

#include <string>

#include "term/ansi_screen.h"
#include "term/cell_grid.h"
#include "term/charset.h"

namespace term {

struct RenderOptions {
  Charset charset = Charset::Utf8;
  // Insert/delete character (ESC[@, ESC[P) may be used to shift a row's
  // cells instead of rewriting them; off for terminals without them.
  bool line_editing = true;
};

class FrameRenderer {
 public:
  explicit FrameRenderer(RenderOptions options = {});

  // Bytes that take the terminal from its modelled state to (want, cursor),
  // and the model is updated to match. Nothing when nothing changed.
  std::string render(const CellGrid& want, const Cursor& cursor);

  // The terminal's state is unknown (start, or raw bytes were sent that
  // the model did not see): the next render starts with a full repaint.
  void invalidate();
  // Raw bytes sent past the renderer (an ANSI screen file): the model
  // follows them instead of forgetting everything.
  void note_sent(std::string_view raw_bytes);

  // Model of the terminal after everything rendered or noted so far.
  const AnsiScreen& terminal() const { return model_; }

 private:
  RenderOptions options_;
  AnsiScreen model_;
  bool known_ = false;
};

// Bytes that leave the terminal as it should be at exit: colours reset,
// cursor shown.
std::string restore_sequence();

}  // namespace term
