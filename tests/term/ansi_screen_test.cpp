#include "term/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using term::AnsiScreen;
using term::Cell;
using term::Charset;

std::string row_text(const AnsiScreen& s, int row, int from = 1, int to = term::kCols) {
  std::string text;
  for (int col = from; col <= to; ++col) text += static_cast<char>(s.grid().at(col, row).ch);
  return text;
}

TEST(AnsiScreen, StartsBlankWithCursorHome) {
  AnsiScreen s;
  EXPECT_EQ(s.grid(), term::CellGrid{});
  EXPECT_EQ(s.cursor(), (term::Cursor{1, 1, true}));
  EXPECT_EQ(s.attr(), 0x07);
}

TEST(AnsiScreen, WrapIsDeferredUntilTheNextPrintable) {
  AnsiScreen s;
  s.feed(std::string(80, 'a'));
  EXPECT_EQ(s.cursor().col, 80);
  EXPECT_EQ(s.cursor().row, 1);
  EXPECT_TRUE(s.wrap_pending());
  s.feed("b");
  EXPECT_EQ(s.grid().at(1, 2).ch, 'b');
  EXPECT_EQ(s.cursor(), (term::Cursor{2, 2, true}));
}

TEST(AnsiScreen, MovesCancelThePendingWrap) {
  struct Case {
    const char* move;
    int col, row;  // where the next character lands
  };
  const Case cases[] = {
      {"\r", 1, 1}, {"\b", 79, 1}, {"\x1b[D", 79, 1}, {"\x1b[1;80H", 80, 1}, {"\n", 80, 2}, {"\x1b[K", 80, 1},
  };
  for (const Case& c : cases) {
    AnsiScreen s;
    s.feed(std::string(80, 'a'));
    s.feed(c.move);
    s.feed("x");
    EXPECT_EQ(s.grid().at(c.col, c.row).ch, 'x') << c.move;
    EXPECT_EQ(s.grid().at(1, 2).ch, c.col == 1 && c.row == 2 ? 'x' : ' ') << c.move;
  }
}

TEST(AnsiScreen, BottomRowScrollsWithTheCurrentAttribute) {
  AnsiScreen s;
  s.feed("top\x1b[25;80H\x1b[44mA");  // bottom-right, no scroll yet
  EXPECT_EQ(s.grid().at(1, 1).ch, 't');
  s.feed("B");
  EXPECT_EQ(s.grid().at(1, 1).ch, ' ');  // "top" scrolled off
  EXPECT_EQ(s.grid().at(80, 24), (Cell{'A', 0x17}));
  EXPECT_EQ(s.grid().at(1, 25), (Cell{'B', 0x17}));
  EXPECT_EQ(s.grid().at(2, 25), (Cell{' ', 0x17}));
  s.feed("\n");  // LF keeps the column
  EXPECT_EQ(s.cursor().col, 2);
  EXPECT_EQ(s.grid().at(1, 24).ch, 'B');
}

TEST(AnsiScreen, CursorMovesClampAndDefault) {
  struct Case {
    const char* bytes;
    int col, row;
  };
  const Case cases[] = {
      {"\x1b[H", 1, 1},
      {"\x1b[5;20H", 20, 5},
      {"\x1b[5;20f", 20, 5},
      {"\x1b[99;99H", 80, 25},
      {"\x1b[0;0H", 1, 1},
      {"\x1b[7H", 1, 7},
      {"\x1b[;9H", 9, 1},
      {"\x1b[5;20H\x1b[A", 20, 4},
      {"\x1b[5;20H\x1b[9A", 20, 1},
      {"\x1b[5;20H\x1b[3B", 20, 8},
      {"\x1b[5;20H\x1b[C", 21, 5},
      {"\x1b[5;20H\x1b[0C", 21, 5},
      {"\x1b[5;20H\x1b[99C", 80, 5},
      {"\x1b[5;20H\x1b[4D", 16, 5},
      {"\x1b[5;20H\x1b[33G", 33, 5},
      {"\x1b[5;20H\x1b[12d", 20, 12},
      {"\x1b[5;20H\r", 1, 5},
      {"\x1b[5;20H\b", 19, 5},
      {"\b", 1, 1},
      {"\t", 9, 1},
      {"\x1b[1;9H\t", 17, 1},
      {"\x1b[1;79H\t", 80, 1},
      {"\x1b[3;4H\x1b[s\x1b[H\x1b[u", 4, 3},
  };
  for (const Case& c : cases) {
    AnsiScreen s;
    s.feed(c.bytes);
    EXPECT_EQ(s.cursor().col, c.col) << c.bytes + 1;
    EXPECT_EQ(s.cursor().row, c.row) << c.bytes + 1;
  }
}

TEST(AnsiScreen, EraseInDisplayAndLine) {
  struct Case {
    const char* erase;
    int first_blank_col, first_blank_row, last_blank_col, last_blank_row;
  };
  // The screen is full of 'x'; the cursor at (40,10); erased cells are blue.
  const Case cases[] = {
      {"\x1b[J", 40, 10, 80, 25}, {"\x1b[0J", 40, 10, 80, 25}, {"\x1b[1J", 1, 1, 40, 10},  {"\x1b[2J", 1, 1, 80, 25},
      {"\x1b[K", 40, 10, 80, 10}, {"\x1b[1K", 1, 10, 40, 10},  {"\x1b[2K", 1, 10, 80, 10},
  };
  for (const Case& c : cases) {
    AnsiScreen s;
    s.feed(std::string(80 * 24 + 79, 'x'));
    s.feed("\x1b[10;40H\x1b[34m");
    s.feed(c.erase);
    const int first = (c.first_blank_row - 1) * 80 + c.first_blank_col;
    const int last = (c.last_blank_row - 1) * 80 + c.last_blank_col;
    for (int i = 1; i <= 80 * 25 - 1; ++i) {
      const Cell& cell = s.grid().at((i - 1) % 80 + 1, (i - 1) / 80 + 1);
      const Cell expected = i >= first && i <= last ? Cell{' ', 0x01} : Cell{'x', 0x07};
      ASSERT_EQ(cell, expected) << c.erase + 1 << " at cell " << i;
    }
  }
  AnsiScreen s;
  s.feed("\x1b[10;40H\x1b[2J");
  EXPECT_EQ(s.cursor(), (term::Cursor{1, 1, true}));  // ED 2 homes, ANSI-BBS style
}

TEST(AnsiScreen, SgrToPcAttribute) {
  struct Case {
    const char* sgr;
    std::uint8_t attr;
  };
  const Case cases[] = {
      {"\x1b[34m", 0x01},
      {"\x1b[31m", 0x04},
      {"\x1b[36m", 0x03},
      {"\x1b[33m", 0x06},
      {"\x1b[32m", 0x02},
      {"\x1b[35m", 0x05},
      {"\x1b[1;33;44m", 0x1E},
      {"\x1b[0;1;5;37;41m", 0xCF},
      {"\x1b[44m\x1b[m", 0x07},
      {"\x1b[1;34m\x1b[22m", 0x01},
      {"\x1b[5;46m\x1b[25m", 0x37},
      {"\x1b[31;42m\x1b[39m", 0x27},
      {"\x1b[31;42m\x1b[49m", 0x04},
      {"\x1b[7m", 0x70},
      {"\x1b[1;33;44;7m", 0x69},
      {"\x1b[7;1;33;44m\x1b[27m", 0x1E},
      {"\x1b[99m", 0x07},
      {"\x1b[;1m", 0x0F},
  };
  for (const Case& c : cases) {
    AnsiScreen s;
    s.feed(c.sgr);
    s.feed("x");
    EXPECT_EQ(s.attr(), c.attr) << c.sgr + 1;
    EXPECT_EQ(s.grid().at(1, 1), (Cell{'x', c.attr})) << c.sgr + 1;
  }
}

TEST(AnsiScreen, InsertAndDeleteCharacters) {
  struct Case {
    const char* op;
    std::string row;  // row 1 afterwards, trailing part
  };
  const std::string alphabet = "ABCDEFGHIJ";
  const Case cases[] = {
      {"\x1b[1;3H\x1b[@", "AB CDEFGHIJ"}, {"\x1b[1;3H\x1b[2@", "AB  CDEFGHIJ"}, {"\x1b[1;3H\x1b[P", "ABDEFGHIJ "},
      {"\x1b[1;3H\x1b[3P", "ABFGHIJ   "}, {"\x1b[1;3H\x1b[0P", "ABDEFGHIJ "},
  };
  for (const Case& c : cases) {
    AnsiScreen s;
    s.feed(alphabet);
    s.feed(c.op);
    EXPECT_EQ(row_text(s, 1, 1, static_cast<int>(c.row.size())), c.row) << c.op + 1;
    EXPECT_EQ(s.cursor().col, 3) << c.op + 1;
  }
  // At the row's end: inserted cells push the last ones off, deleted ones
  // pull in blanks in the current attribute.
  AnsiScreen s;
  s.feed(std::string(78, '.') + "YZ\x1b[1;79H\x1b[@");
  EXPECT_EQ(row_text(s, 1, 78, 80), ". Y");
  s.feed("\x1b[41m\x1b[1;70H\x1b[99P");
  EXPECT_EQ(s.grid().at(80, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(s.grid().at(70, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(s.grid().at(69, 1), (Cell{'.', 0x07}));
}

TEST(AnsiScreen, Utf8InputDecodesToCp437) {
  AnsiScreen s(Charset::Utf8);
  s.feed("\u2591\u00E9\u263A\u2302A");
  EXPECT_EQ(row_text(s, 1, 1, 5),
            "\xB0\x82\x01\x7F"
            "A");
  s.feed("\xE2\x82\xAC");  // euro sign: not in CP437
  s.feed(
      "\xE2\x94"
      "B");  // broken sequence, then B
  s.feed(
      "\xFF"
      "C");  // never a UTF-8 byte
  EXPECT_EQ(row_text(s, 1, 6, 10), "??B?C");
  s.feed(
      "\xC0\x80"
      "D");                // an overlong NUL: two bytes that start nothing
  s.feed("\xED\xA0\x80");  // a surrogate: found at its second byte
  EXPECT_EQ(row_text(s, 1, 11, 16), "??D???");
}

TEST(AnsiScreen, Cp437InputTakesHighBytesAsGlyphsAndIgnoresOtherControls) {
  AnsiScreen s(Charset::Cp437);
  s.feed(
      "\xB0\xE1\x01\x7F\x07\x0C"
      "A");
  EXPECT_EQ(row_text(s, 1, 1, 4),
            "\xB0\xE1"
            "A ");
}

TEST(AnsiScreen, UnknownSequencesAreConsumed) {
  AnsiScreen s;
  s.feed(
      "\x1b[6n\x1b[2 q\x1b[>1c\x1b[?1049h\x1b"
      "7x\x1b[12;5r\x1b\x1b[Cy");
  EXPECT_EQ(row_text(s, 1, 1, 3), "x y");
}

TEST(AnsiScreen, CursorVisibility) {
  AnsiScreen s;
  s.feed("\x1b[?25l");
  EXPECT_FALSE(s.cursor().visible);
  s.feed("\x1b[25h");  // not private: not the cursor
  EXPECT_FALSE(s.cursor().visible);
  s.feed("\x1b[?25h");
  EXPECT_TRUE(s.cursor().visible);
}

TEST(AnsiScreen, ResetForgetsEverything) {
  AnsiScreen s(Charset::Utf8);
  s.feed("\x1b[1;31;44mabc\x1b[?25l\x1b[7m\xE2");
  s.reset();
  EXPECT_EQ(s.grid(), term::CellGrid{});
  EXPECT_EQ(s.cursor(), (term::Cursor{1, 1, true}));
  EXPECT_EQ(s.attr(), 0x07);
  EXPECT_FALSE(s.reverse_video());
  s.feed("d");  // the half sequence is gone too
  EXPECT_EQ(s.grid().at(1, 1).ch, 'd');
}

}  // namespace
