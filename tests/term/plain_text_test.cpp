#include "term/plain_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::literals;

void put(term::CellGrid& grid, int col, int row, std::string_view text, std::uint8_t attr = 0x07) {
  for (char c : text) grid.at(col++, row) = term::Cell{static_cast<std::uint8_t>(c), attr};
}

TEST(PlainText, BlankGridIsEmpty) {
  term::CellGrid grid;
  EXPECT_EQ(term::plain_text(grid), "");
  grid.clear(0x1F);  // coloured blanks are still blank
  EXPECT_EQ(term::plain_text(grid), "");
}

TEST(PlainText, TrimsTrailingBlanksAndRowsKeepsInnerOnes) {
  term::CellGrid grid;
  put(grid, 3, 2, "ab  ");
  put(grid, 1, 4, " x", 0x4E);
  grid.at(10, 4) = term::Cell{0, 0x07};  // NUL counts as blank
  put(grid, 80, 5, "z");
  EXPECT_EQ(term::plain_text(grid), "\n  ab\n\n x\n" + std::string(79, ' ') + "z\n");
}

TEST(PlainText, Cp437BecomesUtf8) {
  term::CellGrid grid;
  put(grid, 1, 1, "\xB0\xE1\x01\x00Z"sv);
  EXPECT_EQ(term::plain_text(grid), "\u2591\u00DF\u263A Z\n");
}

}  // namespace
