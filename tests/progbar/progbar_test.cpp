#include "progbar/progbar.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Records what the bar puts on the screen: a cell map of character and
// attribute, in screen coordinates, and how many characters were written.
class RecordingConsole : public console::Console {
 public:
  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0;
  };

  void clear_screen() override { cells.clear(); }
  void set_window(int, int, int, int) override {}
  void goto_xy(int col, int row) override { cursor = {col, row}; }
  void set_attr(std::uint8_t a) override { attr = a; }
  void write(std::string_view text) override {
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
  }
  void clear_eol() override {}
  void delete_line() override {}
  void put_char(std::uint8_t ch) override {
    cells[cursor] = {ch, attr};
    ++cursor.first;
    ++writes;
  }
  bool key_waiting() override { return false; }
  int read_key() override { return 0; }
  void pause_ms(unsigned) override {}

  // One character per column of row from col to col + width - 1 ('.' where nothing was written).
  std::string row_text(int row, int col, int width) const {
    std::string out;
    for (int x = col; x < col + width; ++x) {
      auto it = cells.find({x, row});
      out += it == cells.end() ? '.' : static_cast<char>(it->second.ch);
    }
    return out;
  }

  std::map<std::pair<int, int>, Cell> cells;
  std::pair<int, int> cursor{1, 1};
  std::uint8_t attr = 0;
  int writes = 0;
};

constexpr char kFull = '\xB0';
constexpr char kEmpty = '\xB2';

std::string bar_of(int filled, int width) {
  return std::string(static_cast<std::size_t>(filled), kFull) +
         std::string(static_cast<std::size_t>(width - filled), kEmpty);
}

TEST(ProgBar, FreshBarIsEmptyAtZeroPercent) {
  RecordingConsole con;
  zProgBar bar(con, zRect(15, 5, 65, 6), progbar::_barfg, progbar::_barbg);
  EXPECT_EQ(bar.getPerCent(), 0);
  EXPECT_EQ(con.row_text(5, 14, 52), "." + bar_of(0, 50) + ".");
  EXPECT_EQ(con.cells.size(), 50u);  // nothing outside the bar
  EXPECT_EQ(con.cells.at({15, 5}).attr, 0x07);
}

TEST(ProgBar, IndexerBarAdvancesOnEveryEvenPercent) {
  RecordingConsole con;
  zProgBar bar(con, zRect(15, 5, 65, 6), progbar::_barfg, progbar::_barbg);
  bar.setTotal(1000);
  for (int done = 10; done <= 1000; done += 10) {
    SCOPED_TRACE("done " + std::to_string(done));
    const int writesBefore = con.writes;
    bar.update(10);
    const int percent = done / 20 * 2;  // shown value only moves in steps of one column
    EXPECT_EQ(bar.getPerCent(), percent);
    EXPECT_EQ(con.row_text(5, 15, 50), bar_of(percent / 2, 50));
    if (done % 20 != 0) {
      EXPECT_EQ(con.writes, writesBefore) << "a step without a new column must not draw";
    }
  }
  EXPECT_EQ(con.row_text(5, 15, 50), bar_of(50, 50));
  EXPECT_EQ(con.cells.at({64, 5}).attr, 0x07);
}

TEST(ProgBar, WidthNotDividingHundredFillsLastColumnAtNinety) {
  RecordingConsole con;
  zProgBar bar(con, zRect(1, 1, 31, 2), progbar::_barfg, progbar::_barbg);  // 100 / 30 = 3 percent per column
  bar.setTotal(100);
  bar.update(89);
  EXPECT_EQ(con.row_text(1, 1, 31), bar_of(29, 30) + ".");
  bar.update(1);
  EXPECT_EQ(bar.getPerCent(), 90);
  EXPECT_EQ(con.row_text(1, 1, 31), bar_of(30, 30) + ".");
  bar.update(10);
  EXPECT_EQ(bar.getPerCent(), 100);  // 33 columns computed; nothing painted past the bar
  EXPECT_EQ(con.row_text(1, 1, 31), bar_of(30, 30) + ".");
}

TEST(ProgBar, HeightTwoFillsBothRows) {
  RecordingConsole con;
  zProgBar bar(con, zRect(10, 3, 20, 5), 0x1EDB, 0x01B1);
  EXPECT_EQ(con.row_text(3, 10, 10), std::string(10, '\xB1'));
  EXPECT_EQ(con.row_text(4, 10, 10), std::string(10, '\xB1'));
  EXPECT_EQ(con.row_text(5, 10, 10), "..........");
  bar.setTotal(10);
  bar.update(3);
  for (int row : {3, 4}) {
    EXPECT_EQ(con.row_text(row, 10, 10), std::string(3, '\xDB') + std::string(7, '\xB1'));
    EXPECT_EQ(con.cells.at({12, row}).attr, 0x1E);
    EXPECT_EQ(con.cells.at({13, row}).attr, 0x01);
  }
}

TEST(ProgBar, HugeTotalDoesNotWrap) {
  RecordingConsole con;
  zProgBar bar(con, zRect(15, 5, 65, 6), progbar::_barfg, progbar::_barbg);
  bar.setTotal(4'000'000'000u);  // product with 100 leaves 32 bits almost at once
  bar.update(2'000'000'000u);
  EXPECT_EQ(bar.getPerCent(), 50);
  EXPECT_EQ(con.row_text(5, 15, 50), bar_of(25, 50));
  bar.update(2'000'000'000u);
  EXPECT_EQ(bar.getPerCent(), 100);
  EXPECT_EQ(con.row_text(5, 15, 50), bar_of(50, 50));
}

TEST(ProgBar, PercentNeverGoesDownOrPastHundred) {
  RecordingConsole con;
  zProgBar bar(con, zRect(1, 1, 51, 2), progbar::_barfg, progbar::_barbg);
  bar.setTotal(100);
  bar.update(60);
  bar.update(0);
  EXPECT_EQ(bar.getPerCent(), 60);
  bar.update(500);  // more work than announced
  EXPECT_EQ(bar.getPerCent(), 100);
  EXPECT_EQ(con.row_text(1, 1, 50), bar_of(50, 50));
}

TEST(ProgBar, DegenerateSetupsDrawNothingAndDoNotCrash) {
  struct Case {
    const char* name;
    zRect r;
    std::uint32_t total;
  };
  const Case cases[] = {
      {"zero_width", zRect(5, 5, 5, 6), 100},
      {"negative_width", zRect(9, 5, 5, 6), 100},
      {"zero_height", zRect(5, 5, 20, 5), 100},
      {"no_total", zRect(5, 5, 20, 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingConsole con;
    zProgBar bar(con, c.r, progbar::_barfg, progbar::_barbg);
    const auto painted = con.cells;
    bar.setTotal(c.total);
    bar.update(50);
    bar.update(50);
    EXPECT_EQ(con.cells.size(), painted.size());
    for (const auto& [pos, cell] : con.cells) EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(kEmpty));
  }
}

TEST(ProgBar, WiderThanHundredFillsOneColumnPerPercent) {
  RecordingConsole con;
  zProgBar bar(con, zRect(1, 1, 121, 2), progbar::_barfg, progbar::_barbg);
  bar.setTotal(200);
  bar.update(100);
  EXPECT_EQ(bar.getPerCent(), 50);
  EXPECT_EQ(con.row_text(1, 1, 120), bar_of(50, 120));
}

}  // namespace
