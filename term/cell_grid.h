// An 80x25 grid of text cells: a CP437 character and a PC attribute each.
// Positions are 1-based (column, row) like everywhere else in the system.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace term {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr std::uint8_t kDefaultAttr = 0x07;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kDefaultAttr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
 public:
  Cell& at(int col, int row) { return cells_[index(col, row)]; }
  const Cell& at(int col, int row) const { return cells_[index(col, row)]; }
  // One row's cells, columns 1 to kCols.
  std::span<Cell, kCols> row(int row) { return std::span<Cell, kCols>(&cells_[index(1, row)], kCols); }
  std::span<const Cell, kCols> row(int row) const {
    return std::span<const Cell, kCols>(&cells_[index(1, row)], kCols);
  }
  static bool inside(int col, int row) { return col >= 1 && col <= kCols && row >= 1 && row <= kRows; }

  void fill(Cell c) { cells_.fill(c); }
  void clear(std::uint8_t attr = kDefaultAttr) { fill(Cell{' ', attr}); }
  // Rows top..bottom, columns left..right (inclusive) move up one row;
  // the bottom row of the area is blanked with attr.
  void scroll_up(int left, int top, int right, int bottom, std::uint8_t attr);

  friend bool operator==(const CellGrid&, const CellGrid&) = default;

 private:
  static int index(int col, int row) { return (row - 1) * kCols + (col - 1); }
  std::array<Cell, kCols * kRows> cells_{};
};

// Glyphs without foreground ink: the space, and NUL and 0xFF, which every
// charset the host sends shows as blanks too.
inline bool is_blank(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }

// Cells as the caller sees them: two blanks look alike when their
// backgrounds and blink agree (a blinking blank can show, as a bright
// background on terminals with iCE colours); any other cell only as itself.
inline bool look_alike(const Cell& a, const Cell& b) {
  return a == b || (is_blank(a.ch) && is_blank(b.ch) && ((a.attr ^ b.attr) & 0xF0) == 0);
}
bool look_alike(const CellGrid& a, const CellGrid& b);

// What a terminal shows besides its cells.
struct Cursor {
  int col = 1;
  int row = 1;
  bool visible = true;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

}  // namespace term
