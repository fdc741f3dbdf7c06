#include "term/cursor_moves.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "term/ansi_screen.h"

namespace {

std::string cup(int col, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

TEST(CursorMoves, ShortestFormForCommonMoves) {
  struct Case {
    int from_col, from_row, to_col, to_row;
    const char* bytes;
  };
  const Case cases[] = {
      {61, 5, 20, 5, "\x1b[41D"},  // back over a marquee band
      {20, 5, 60, 5, "\x1b[40C"},  {10, 10, 9, 10, "\b"},       {10, 10, 7, 10, "\b\b\b"}, {10, 10, 1, 10, "\r"},
      {30, 10, 2, 10, "\r\x1b[C"}, {5, 3, 1, 4, "\r\n"},        {5, 3, 5, 4, "\x1b[B"},    {5, 3, 5, 2, "\x1b[A"},
      {5, 3, 1, 1, "\x1b[H"},      {70, 20, 3, 2, "\x1b[2;3H"}, {4, 4, 4, 4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::cursor_move(c.from_col, c.from_row, false, c.to_col, c.to_row), c.bytes)
        << c.from_col << "," << c.from_row << " -> " << c.to_col << "," << c.to_row;
  }
  // After column 80 was written only an absolute move is trusted.
  EXPECT_EQ(term::cursor_move(80, 7, true, 1, 8), "\x1b[8H");
  EXPECT_EQ(term::cursor_move(80, 7, true, 80, 7), "\x1b[7;80H");
}

// Any move, fed to the terminal model, puts the cursor where it was asked
// and writes nothing.
TEST(CursorMoves, RandomMovesLandExactly) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> col(1, term::kCols), row(1, term::kRows);
  for (int i = 0; i < 20000; ++i) {
    const bool pending = i % 5 == 0;
    const int fc = pending ? term::kCols : col(rng), fr = row(rng), tc = col(rng), tr = row(rng);
    term::AnsiScreen s;
    s.feed(cup(fc, fr));
    if (pending) s.feed("x");
    ASSERT_EQ(s.wrap_pending(), pending);
    const term::CellGrid before = s.grid();
    const term::ShortBytes move = term::cursor_move(fc, fr, pending, tc, tr);
    s.feed(move);
    ASSERT_EQ(s.cursor().col, tc) << fc << "," << fr << " -> " << tc << "," << tr;
    ASSERT_EQ(s.cursor().row, tr) << fc << "," << fr << " -> " << tc << "," << tr;
    ASSERT_EQ(s.grid(), before);
    ASSERT_FALSE(s.wrap_pending());
    ASSERT_LE(move.size(), cup(tc, tr).size());
  }
}

}  // namespace
