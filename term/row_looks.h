// Two rows of cells as the caller sees them, a whole row at a time: which
// cells differ, and cells as numbers that are equal when they look alike.
// The renderer asks this for every row it paints and every way it tries,
// so it is written for the compiler to do many cells a step.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "term/cell_grid.h"

namespace term {

inline bool same_cells(const CellGrid& a, const CellGrid& b, int row) {
  return std::memcmp(a.row(row).data(), b.row(row).data(), kCols * sizeof(Cell)) == 0;
}

inline bool rows_look_alike(const CellGrid& a, const CellGrid& b, int row) {
  // Most rows of a frame are unchanged to the byte.
  if (same_cells(a, b, row)) return true;
  for (int col = 1; col <= kCols; ++col) {
    if (!look_alike(a.at(col, row), b.at(col, row))) return false;
  }
  return true;
}

// A row's cells as 16-bit lanes (the glyph low, the attribute high), and
// glyphs without ink told apart without branches: a row's worth is then
// done a vector at a time.
using Lanes = std::array<std::uint16_t, kCols>;
static_assert(sizeof(Cell) == sizeof(std::uint16_t));

inline Lanes lanes(std::span<const Cell, kCols> cells) {
  Lanes out;
  std::memcpy(out.data(), cells.data(), sizeof out);
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& lane : out) lane = static_cast<std::uint16_t>(lane << 8 | lane >> 8);
  }
  return out;
}

// 1 for a glyph without ink, else 0: a number, so that it can be combined
// without a branch.
inline unsigned no_ink(std::uint16_t lane) { return unsigned{is_blank(static_cast<std::uint8_t>(lane))}; }

// Which cells of two rows do not look alike, columns 1 to kCols; the entry
// past the last is set, so that a scan for the next one needs no bound.
using UnlikeCells = std::array<std::uint8_t, kCols + 2>;

// The first column from col on that is set; kCols + 1 when none is.
inline int next_unlike(const UnlikeCells& unlike, int col) {
  // Eight at a time over the runs of cells that are right already.
  std::uint64_t eight;
  while (col + 8 <= kCols + 1 && (std::memcpy(&eight, &unlike[col], 8), eight == 0)) col += 8;
  while (!unlike[col]) ++col;
  return col;
}

inline void find_unlike(std::span<const Cell, kCols> a, std::span<const Cell, kCols> b, UnlikeCells& unlike) {
  const Lanes x = lanes(a);
  const Lanes y = lanes(b);
  for (int i = 0; i < kCols; ++i) {
    const unsigned blanks = no_ink(x[i]) & no_ink(y[i]) & unsigned{((x[i] ^ y[i]) & 0xF000) == 0};
    unlike[i + 1] = static_cast<std::uint8_t>(unsigned{x[i] != y[i]} & (blanks ^ 1u));
  }
  unlike[kCols + 1] = 1;
}

// Cells as numbers that are equal when the cells look alike: a blank
// keeps only its background and blink. Index 0 is unused, so that columns
// count from 1 as everywhere else.
using LookKey = std::uint16_t;
using RowKeys = std::array<LookKey, kCols + 1>;

inline LookKey blank_key(std::uint8_t attr) { return static_cast<LookKey>(' ' | (attr & 0xF0) << 8); }

inline void look_keys(std::span<const Cell, kCols> cells, RowKeys& keys) {
  const Lanes cell = lanes(cells);
  for (int i = 0; i < kCols; ++i) {
    keys[i + 1] = no_ink(cell[i]) != 0 ? static_cast<LookKey>(' ' | (cell[i] & 0xF000)) : cell[i];
  }
}

// Counted in lanes as narrow as the keys: a row fits, and a vector step
// then takes more cells.
inline int count_alike(const LookKey* a, const LookKey* b, int n) {
  std::uint16_t alike = 0;
  for (int i = 0; i < n; ++i) alike += a[i] == b[i];
  return alike;
}

inline int count_alike(LookKey a, const LookKey* b, int n) {
  std::uint16_t alike = 0;
  for (int i = 0; i < n; ++i) alike += a == b[i];
  return alike;
}

}  // namespace term
