// A model of an ANSI-BBS terminal: feed it bytes, read back the screen.
// It is what the hosts believe the caller sees, and the reference that
// renderer output is checked against.
//
// Understood: printable bytes (CP437, or UTF-8 decoded back to CP437 when
// built with Charset::Utf8, valid as common/utf8_decoder.h defines it; each
// bad sequence one '?') written at the cursor in the current attribute,
// wrapping past column 80 and scrolling at the bottom row; CR, LF (down one
// row, same column), BS, TAB (next multiple of 8), BEL (ignored); and
// ESC [ sequences: H/f (CUP), A B C D, G (CHA), d (VPA), J (0,1,2), K (0,1,2),
// m (SGR 0,1,5,7,22,25,27,30-37,39,40-47,49), s/u (save/restore cursor),
// @ (ICH), P (DCH), ?25h / ?25l (cursor shown/hidden). Anything else is
// consumed and ignored. Erased, inserted and scrolled-in cells take the
// current attribute; ED 2 also homes the cursor, as on ANSI-BBS terminals.
// A wrap is deferred: writing column 80 leaves the cursor there until the
// next printable byte, which goes to column 1 of the next row.
// The screen starts blank in 07h with the cursor at (1,1).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/utf8_decoder.h"
#include "term/cell_grid.h"
#include "term/charset.h"

namespace term {

class AnsiScreen {
 public:
  explicit AnsiScreen(Charset input = Charset::Cp437);
  void feed(std::string_view bytes);
  void reset();  // blank screen, attr 07h, cursor (1,1), parser idle

  const CellGrid& grid() const { return grid_; }
  const Cursor& cursor() const { return cursor_; }
  std::uint8_t attr() const { return attr_; }
  // A character was just written in column 80: the next one wraps first.
  bool wrap_pending() const { return pending_wrap_; }
  // Reverse video is on: attr() is the swapped colours, and SGR changes
  // cannot build on it.
  bool reverse_video() const { return reverse_; }
  // Raw bytes stopped inside an escape sequence: the next bytes fed would
  // be taken as the rest of it.
  bool in_escape() const { return state_ == State::Esc || state_ == State::Csi; }
  // A UTF-8 character the bytes so far left unfinished is broken by any
  // byte a writer sends next that does not continue it: it shows as '?' now.
  void end_unfinished_character();

  // What the bytes a writer sends stand for, for a writer that keeps this
  // model of its terminal without parsing its own output. Each does what
  // its sequence does when fed; a pending wrap ends except after put.
  void put(std::uint8_t ch);           // a glyph at the cursor
  void move_cursor(int col, int row);  // CUP, clamped to the screen
  void set_attr(std::uint8_t attr);    // the SGR that gives attr, reverse off
  void erase_to_end_of_row();          // EL 0
  void insert_chars(int count);        // ICH
  void delete_chars(int count);        // DCH

  // Rows whose cells may have changed since the last take (a bit a row,
  // row 1 the lowest): a writer of frames need look at no other.
  static constexpr std::uint32_t kEveryRow = (1u << kRows) - 1;
  std::uint32_t take_touched_rows() { return std::exchange(touched_rows_, 0); }

  // What writing within one row can change: its cells, the cursor and the
  // SGR state. A renderer tries ways to paint a row and takes back all but one.
  class RowState {
    friend class AnsiScreen;
    int row_ = 1;
    std::array<Cell, kCols> cells_{};
    Cursor cursor_;
    int fg_ = 7, bg_ = 0;
    bool bold_ = false, blink_ = false, reverse_ = false;
    std::uint8_t attr_ = kDefaultAttr;
    bool pending_wrap_ = false;
  };
  void save_row(int row, RowState& state) const;
  void restore_row(const RowState& state);

 private:
  void control(std::uint8_t byte);
  void linefeed();
  void csi(char final);
  void sgr(const int* params, int count);
  void erase(int from_col, int from_row, int to_col, int to_row);
  void update_attr();
  void touch(int row) { touched_rows_ |= 1u << (row - 1); }

  Charset input_;
  CellGrid grid_;
  Cursor cursor_;
  Cursor saved_;
  // SGR state; attr_ is what it gives as a PC attribute.
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;
  std::uint8_t attr_ = kDefaultAttr;
  bool pending_wrap_ = false;
  std::uint32_t touched_rows_ = kEveryRow;
  // parser
  enum class State { Ground, Esc, Csi, Utf8 } state_ = State::Ground;
  char params_[32] = {};
  int params_len_ = 0;
  glidran::Utf8Decoder utf8_;
};

// A PC colour as an ANSI colour number: IBM's order swaps blue and red
// (PC 1 blue is ANSI 4), and cyan and brown. The mapping is its own inverse.
int pc_to_ansi_colour(int pc_colour);  // 0..7 -> 0..7

}  // namespace term
