#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console::TextScreen;
using term::Cell;
using term::Cursor;

std::string text_at(const TextScreen& s, int col, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(s.grid().at(col + i, row).ch);
  return text;
}

// A screen full of '#' shows every cell a window operation must not touch.
void fill_hashes(TextScreen& s) {
  for (int i = 0; i < term::kCols * term::kRows - 1; ++i) s.put_char('#');
  s.goto_xy(1, 1);
}

::testing::AssertionResult outside_untouched(const TextScreen& s, int left, int top, int right, int bottom) {
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col) {
      const bool inside = col >= left && col <= right && row >= top && row <= bottom;
      if (!inside && !(col == 80 && row == 25) && s.grid().at(col, row).ch != '#')
        return ::testing::AssertionFailure() << "cell " << col << "," << row << " changed";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(TextScreen, CursorIsWindowRelativeAndMovesOutsideAreIgnored) {
  TextScreen s;
  s.set_window(5, 8, 75, 19);
  EXPECT_EQ(s.cursor(), (Cursor{5, 8, true}));  // a new window starts at its home
  s.goto_xy(3, 2);
  EXPECT_EQ(s.cursor(), (Cursor{7, 9, true}));
  for (auto [col, row] : {std::pair{72, 1}, {0, 1}, {1, 0}, {1, 13}, {-1, -1}}) {
    s.goto_xy(col, row);
    EXPECT_EQ(s.cursor(), (Cursor{7, 9, true})) << col << "," << row;
  }
  s.goto_xy(71, 12);
  EXPECT_EQ(s.cursor(), (Cursor{75, 19, true}));
}

TEST(TextScreen, InvalidWindowsAreIgnored) {
  struct Window {
    int left, top, right, bottom;
  };
  for (const Window& w :
       {Window{0, 1, 80, 25}, {1, 1, 81, 25}, {10, 5, 9, 6}, {1, 5, 80, 4}, {1, 0, 5, 5}, {1, 1, 80, 26}}) {
    TextScreen s;
    s.goto_xy(4, 3);
    s.set_window(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(s.cursor(), (Cursor{4, 3, true})) << w.left << "," << w.top << "," << w.right << "," << w.bottom;
    s.goto_xy(80, 25);  // still the whole screen
    EXPECT_EQ(s.cursor(), (Cursor{80, 25, true}));
  }
}

TEST(TextScreen, CarriageReturnAndLineFeedAreSeparate) {
  TextScreen s;
  s.set_window(10, 5, 20, 8);
  s.write("ab\rc");
  EXPECT_EQ(text_at(s, 10, 5, 2), "cb");
  s.write("\n");  // line feed only: the column stays
  EXPECT_EQ(s.cursor(), (Cursor{11, 6, true}));
  s.write("x\r\ny");
  EXPECT_EQ(s.grid().at(11, 6).ch, 'x');
  EXPECT_EQ(s.grid().at(10, 7).ch, 'y');
}

TEST(TextScreen, TextWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  TextScreen s;
  fill_hashes(s);
  s.set_window(10, 5, 14, 7);  // 5 x 3
  s.set_attr(0x1F);
  s.clear_screen();
  s.write("ABCDEFGHIJKLMNO");  // the last cell: the window scrolls at once
  EXPECT_EQ(text_at(s, 10, 5, 5), "FGHIJ");
  EXPECT_EQ(text_at(s, 10, 6, 5), "KLMNO");
  EXPECT_EQ(s.grid().at(10, 7), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cursor(), (Cursor{10, 7, true}));
  s.set_attr(0x4E);
  s.write("PQ\n\n");
  EXPECT_EQ(text_at(s, 10, 4, 5), "#####");
  EXPECT_EQ(text_at(s, 10, 5, 5), "PQ   ");
  EXPECT_EQ(s.grid().at(14, 7), (Cell{' ', 0x4E}));  // scrolled-in line in the current attribute
  EXPECT_EQ(s.cursor(), (Cursor{12, 7, true}));
  EXPECT_TRUE(outside_untouched(s, 10, 5, 14, 7));
}

TEST(TextScreen, DeleteLineMovesTheWindowLinesBelowUp) {
  TextScreen s;
  fill_hashes(s);
  s.set_window(5, 8, 75, 19);
  s.set_attr(0x07);
  s.clear_screen();
  for (int line = 1; line <= 12; ++line) {
    s.goto_xy(1, line);
    s.printf("L%d", line);
  }
  s.set_attr(0x30);
  s.goto_xy(4, 3);
  s.delete_line();
  EXPECT_EQ(s.cursor(), (Cursor{8, 10, true}));
  const char* expected[] = {"L1 ", "L2 ", "L4 ", "L5 ", "L6 ", "L7 ", "L8 ", "L9 ", "L10", "L11", "L12", "   "};
  for (int line = 1; line <= 12; ++line) EXPECT_EQ(text_at(s, 5, 7 + line, 3), expected[line - 1]) << line;
  EXPECT_EQ(s.grid().at(75, 19), (Cell{' ', 0x30}));
  EXPECT_TRUE(outside_untouched(s, 5, 8, 75, 19));

  s.goto_xy(1, 12);  // the last line: only it is blanked
  s.set_attr(0x07);
  s.delete_line();
  EXPECT_EQ(text_at(s, 5, 18, 3), "L12");
  EXPECT_EQ(s.grid().at(5, 19), (Cell{' ', 0x07}));
}

TEST(TextScreen, ClearEolStopsAtTheWindowEdge) {
  TextScreen s;
  fill_hashes(s);
  s.set_window(5, 8, 75, 19);
  s.goto_xy(3, 2);
  s.set_attr(0x1E);
  s.clear_eol();
  EXPECT_EQ(s.cursor(), (Cursor{7, 9, true}));
  EXPECT_EQ(s.grid().at(6, 9).ch, '#');
  for (int col = 7; col <= 75; ++col) ASSERT_EQ(s.grid().at(col, 9), (Cell{' ', 0x1E})) << col;
  EXPECT_TRUE(outside_untouched(s, 7, 9, 75, 9));
}

TEST(TextScreen, ClearScreenClearsTheWindowInTheCurrentAttribute) {
  TextScreen s;
  fill_hashes(s);
  s.set_window(5, 8, 75, 19);
  s.goto_xy(9, 9);
  s.set_attr(0x1F);
  s.clear_screen();
  EXPECT_EQ(s.cursor(), (Cursor{5, 8, true}));
  for (int row = 8; row <= 19; ++row)
    for (int col = 5; col <= 75; ++col) ASSERT_EQ(s.grid().at(col, row), (Cell{' ', 0x1F}));
  EXPECT_TRUE(outside_untouched(s, 5, 8, 75, 19));
}

TEST(TextScreen, BelIsIgnoredOtherControlBytesAreGlyphs) {
  TextScreen s;
  s.write(
      std::string("a\x07"
                  "b\x01\x1b\x00",
                  6));
  EXPECT_EQ(text_at(s, 1, 1, 5), std::string("ab\x01\x1b\x00", 5));
  EXPECT_EQ(s.cursor(), (Cursor{6, 1, true}));
}

TEST(TextScreen, PrintfFormatsAndHandlesLongText) {
  TextScreen s;
  s.set_attr(0x0E);
  s.printf("Processing message #: %i", 42);
  EXPECT_EQ(text_at(s, 1, 1, 24), "Processing message #: 42");
  EXPECT_EQ(s.grid().at(1, 1).attr, 0x0E);
  const std::string long_text(1500, 'z');  // more than the formatting buffer
  s.goto_xy(1, 2);
  s.printf("%s!", long_text.c_str());
  EXPECT_EQ(s.cursor(), (Cursor{(1500 % 80) + 2, 2 + 1500 / 80, true}));
  EXPECT_EQ(s.grid().at((1500 % 80) + 1, 2 + 1500 / 80).ch, '!');
}

}  // namespace
