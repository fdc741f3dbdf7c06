// Turns "what the screen should show" into the fewest ANSI bytes that get
// a terminal there from what it shows now, in the spirit of a terminal
// multiplexer's output layer: the caller keeps one desired grid, the
// renderer keeps its model of the terminal and sends only differences.
//
// Output assumptions: an ANSI terminal with deferred wrap (writing column
// 80 leaves the cursor there until the next character); the renderer never
// relies on wrapping and always positions explicitly after column 80.
// The bytes it returns, fed to AnsiScreen, give the desired grid as the
// caller sees it (look_alike: a blank's foreground does not show) and
// exactly the desired cursor; that is its contract, and what its tests and
// fuzzer check. A cell the charset cannot show is sent as its stand-in
// (displayable_cell), and the model holds that stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/ansi_screen.h"
#include "term/cell_grid.h"
#include "term/charset.h"
#include "term/short_bytes.h"

namespace term {

struct RenderOptions {
  Charset charset = Charset::Utf8;
  // Insert/delete character (ESC[@, ESC[P) may be used to shift a row's
  // cells instead of rewriting them; off for terminals without them.
  bool line_editing = true;
  // The caller's window when it is smaller than the screen: nothing is
  // sent past its edges, where a terminal would pile it up in the last
  // column or row.
  int cols = kCols;
  int rows = kRows;
  // A changed row's text goes out as one run, from its first changed cell
  // to its last, with no cursor moves over cells that are right already:
  // a screen reader reads the stream, and a sentence must reach it whole.
  bool contiguous = false;
};

// The cell a terminal with this charset is actually sent for `cell`: NUL
// becomes a space, and in Cp437 the control range and 0x7F become
// cp437_raw_safe look-alikes, since a terminal would act on those bytes.
Cell displayable_cell(Cell cell, Charset charset);

class FrameRenderer {
 public:
  explicit FrameRenderer(RenderOptions options = {});

  // Bytes that take the terminal from its modelled state to (want, cursor),
  // appended to `bytes`, and the model is updated to match. Nothing when
  // nothing changed. A frame's cost follows the rows that changed since
  // the last one, and it allocates nothing once `bytes` has room.
  // rows_touched: the rows of want that may differ from the grid of the
  // last render (AnsiScreen::take_touched_rows); no other is looked at.
  void render(const CellGrid& want, const Cursor& cursor, std::string& bytes,
              std::uint32_t rows_touched = AnsiScreen::kEveryRow);
  std::string render(const CellGrid& want, const Cursor& cursor) {
    std::string bytes;
    render(want, cursor, bytes);
    return bytes;
  }

  // The terminal's state is unknown (start, or raw bytes were sent that
  // the model did not see): the next render starts with a full repaint.
  void invalidate() { known_ = false; }
  // Raw bytes sent past the renderer (an ANSI screen file, in the output
  // charset): the model follows them instead of forgetting everything.
  void note_sent(std::string_view raw_bytes);
  // For the next render on: the caller's window, and whether insert and
  // delete character may be used.
  void fit(int cols, int rows, bool line_editing);

  void set_contiguous(bool on) { options_.contiguous = on; }

  // Model of the terminal after everything rendered or noted so far.
  const AnsiScreen& terminal() const { return model_; }

 private:
  struct Output;
  // A cursor move, or cells rewritten as they are when that is shorter.
  struct Move {
    ShortBytes bytes;
    bool rewrite = false;
  };
  void show_row(const CellGrid& want, int row);
  void paint_row(Output& out, int row, const Cursor& target);

  void paint_cells(Output& out, int row);
  void put_glyph(Output& out, std::uint8_t ch);
  void move_to(Output& out, int col, int row);
  Move plan_move(int col, int row) const;

  RenderOptions options_;
  AnsiScreen model_;
  bool known_ = false;
  // What each row should show on this terminal (the stand-ins of the last
  // grid rendered, and the model's cells past the window), and which rows
  // the model is known to show: those need no look while the grid's row
  // stays as it was.
  CellGrid last_want_;
  CellGrid shown_;
  std::array<bool, kRows + 1> settled_{};
  std::array<int, kRows + 1> blank_from_{};  // where each shown row's blank tail starts
  std::array<std::uint8_t, 256> stand_in_{};
  std::array<std::uint8_t, 256> echo_{};  // the cell a glyph sent for each byte gives
  // Room for the ways of painting a row that are tried.
  std::string trial_bytes_, best_bytes_;
  AnsiScreen::RowState before_trial_, best_trial_;
};

// Bytes that leave the terminal as it should be at exit: colours reset,
// cursor shown.
std::string restore_sequence();

// Bytes that put the cursor at column 1 of the row below the last one that
// holds text (the screen scrolls up a line when that is the bottom row):
// where a shell's prompt goes once the program has ended.
std::string cursor_below_text(const CellGrid& grid);

}  // namespace term
