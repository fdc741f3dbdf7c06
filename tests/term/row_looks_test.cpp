#include "term/row_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using term::Cell;
using term::kCols;

// Cells that tell the rule apart: the three blanks, ink, and attributes
// that differ in foreground only, background only, or blink only.
std::vector<Cell> telling_cells() {
  std::vector<Cell> cells;
  for (const std::uint8_t ch : {' ', '\0', '\xFF', 'A', 'B', '\x01'}) {
    for (const std::uint8_t attr : {0x07, 0x0F, 0x17, 0x87, 0x70, 0x00}) cells.push_back(Cell{ch, attr});
  }
  return cells;
}

// Every pair of those cells, a row's worth at a time, against look_alike.
TEST(RowLooks, KeysAndUnlikeCellsAgreeWithLookAlike) {
  const std::vector<Cell> cells = telling_cells();
  std::vector<std::pair<Cell, Cell>> pairs;
  for (const Cell& a : cells) {
    for (const Cell& b : cells) pairs.emplace_back(a, b);
  }
  for (std::size_t start = 0; start < pairs.size(); start += kCols) {
    term::CellGrid a, b;
    for (int col = 1; col <= kCols && start + col - 1 < pairs.size(); ++col) {
      a.at(col, 1) = pairs[start + col - 1].first;
      b.at(col, 1) = pairs[start + col - 1].second;
    }
    term::RowKeys keys_a, keys_b;
    term::look_keys(a.row(1), keys_a);
    term::look_keys(b.row(1), keys_b);
    term::UnlikeCells unlike;
    term::find_unlike(a.row(1), b.row(1), unlike);
    for (int col = 1; col <= kCols; ++col) {
      const Cell x = a.at(col, 1), y = b.at(col, 1);
      const bool alike = term::look_alike(x, y);
      const std::string pair = std::to_string(x.ch) + "/" + std::to_string(x.attr) + " against " +
                               std::to_string(y.ch) + "/" + std::to_string(y.attr);
      ASSERT_EQ(keys_a[col] == keys_b[col], alike) << pair;
      ASSERT_EQ(unlike[col] != 0, !alike) << pair;
    }
    const auto unlike_count = std::count(unlike.begin() + 1, unlike.end() - 1, 1);
    ASSERT_EQ(term::count_alike(&keys_a[1], &keys_b[1], kCols), kCols - unlike_count);
  }
}

TEST(RowLooks, TheNextUnlikeCellIsFoundAcrossRunsAndAtTheEnd) {
  struct Case {
    std::vector<int> unlike_cols;
    int from;
    int found;
  };
  const Case cases[] = {
      {{}, 1, kCols + 1}, {{1}, 1, 1},      {{9}, 1, 9},    {{17}, 2, 17},
      {{80}, 1, 80},      {{5, 40}, 6, 40}, {{73}, 73, 73}, {{72}, 73, kCols + 1},
  };
  for (const Case& c : cases) {
    term::UnlikeCells unlike{};
    for (const int col : c.unlike_cols) unlike[col] = 1;
    unlike[kCols + 1] = 1;
    EXPECT_EQ(term::next_unlike(unlike, c.from), c.found) << "from " << c.from;
  }
}

}  // namespace
