/*
 * Checks how a caller's screen is drawn in memory and then sent. CallerScreen turns text, colour
 * codes and cursor moves into a model of cells; CallerOutput compares that model with what it sent
 * before and hands the difference to a byte sink as one write. The tests read the model's cells
 * for the first half and a recording sink for the second. Drawing alone sends nothing: bytes leave
 * when a frame is asked for.
 */
#include <gtest/gtest.h>

#include "host/pbhost/caller/caller_output.h"
#include "host/pbhost/caller/caller_screen.h"
#include "term/plain_text.h"

namespace pbhost {
namespace {

// Cuts the blanks at the end of the row. In a blank row find_last_not_of gives npos, and adding 1
// wraps it to 0, so the result is an empty string.
std::string row_text(const term::CellGrid& grid, int row) {
  std::string text;
  for (int col = 1; col <= term::kCols; ++col) text += static_cast<char>(grid.at(col, row).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(CallerScreen, NewLineStartsAtColumnOne) {
  CallerScreen screen;
  screen.goto_xy(10, 3);
  screen.text("ab\ncd");
  EXPECT_EQ(screen.model().grid().at(10, 3).ch, 'a');
  EXPECT_EQ(screen.model().grid().at(1, 4).ch, 'c');
  // The newline moved to column 1 of row 4, and "cd" then filled columns 1 and 2, which leaves the
  // cursor in column 3.
  EXPECT_EQ(screen.model().cursor(), (term::Cursor{3, 4, true}));
}

TEST(CallerScreen, FormFeedClearsTheScreenAndHomesTheCursor) {
  CallerScreen screen;
  screen.goto_xy(5, 20);
  screen.text("old text");
  screen.text("\f");
  EXPECT_EQ(term::plain_text(screen.model().grid()), "");
  EXPECT_EQ(screen.model().cursor().col, 1);
  EXPECT_EQ(screen.model().cursor().row, 1);
  screen.text("new");
  EXPECT_EQ(row_text(screen.model().grid(), 1), "new");
}

TEST(CallerScreen, InlineCodesSwitchToTheHostColours) {
  CallerScreen screen;
  screen.set_color(0x4F);
  // The literal is split after each code because a hex escape takes every hex digit that follows:
  // "\x01a" in one piece would be a single escape, not the code 01h and the letter a.
  screen.text(
      "\x01"
      "a\x03"
      "b\x05"
      "c\x1b[0md");
  const auto& grid = screen.model().grid();
  EXPECT_EQ(grid.at(1, 1).attr, kHostColour1);
  EXPECT_EQ(grid.at(2, 1).attr, kHostColour3);
  EXPECT_EQ(grid.at(3, 1).attr, kHostColour5);
  EXPECT_EQ(grid.at(4, 1).attr, 0x07);   // the ANSI reset is passed on
  EXPECT_EQ(row_text(grid, 1), "abcd");  // the codes themselves show nothing
}

TEST(CallerScreen, SetColorGivesEveryAttributeExactly) {
  for (int attr = 0; attr < 256; ++attr) {
    // A new screen for each of the 256 values, so that no attribute is left over from the one
    // before and the cell is always at 1, 1.
    CallerScreen screen;
    screen.set_color(static_cast<std::uint8_t>(attr));
    screen.text("x");
    ASSERT_EQ(screen.model().grid().at(1, 1).attr, attr);
  }
}

TEST(CallerScreen, PositionsOffTheScreenGoToItsEdge) {
  struct Case {
    int col, row, want_col, want_row;
  };
  // Each coordinate is held to its own range, columns 1 to 80 and rows 1 to 25: 81, 26 becomes 80,
  // 25, while -5, 12 changes only the column.
  for (const Case c : {Case{0, 0, 1, 1}, Case{81, 26, 80, 25}, Case{-5, 12, 1, 12}, Case{40, 99, 40, 25}}) {
    CallerScreen screen;
    screen.goto_xy(c.col, c.row);
    EXPECT_EQ(screen.model().cursor().col, c.want_col);
    EXPECT_EQ(screen.model().cursor().row, c.want_row);
  }
}

struct SinkLog {
  // The sink keeps a pointer to this log, so the log must outlive the output that uses it and must
  // not be moved. It reads ok at each write, not when it is made.
  ByteSink sink() {
    return [this](std::string_view bytes) {
      writes.emplace_back(bytes);
      return ok;
    };
  }
  std::vector<std::string> writes;
  bool ok = true;
};

TEST(CallerOutput, SendsOnlyWholeFramesOneWriteEachAndNothingWhenNothingChanged) {
  SinkLog log;
  CallerOutput output({term::Charset::Cp437}, log.sink());
  CallerScreen screen;
  screen.text("hello");
  screen.text(" world");
  EXPECT_TRUE(log.writes.empty());
  EXPECT_TRUE(output.send_frame(screen.model()));
  ASSERT_EQ(log.writes.size(), 1u);
  // An unchanged screen counts as success: the call returns true although the sink is not called.
  EXPECT_TRUE(output.send_frame(screen.model()));
  EXPECT_EQ(log.writes.size(), 1u);
  screen.goto_xy(1, 2);
  screen.text("again");
  output.send_frame(screen.model());
  EXPECT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(output.sent().grid(), screen.model().grid());
}

TEST(CallerOutput, TheCharsetDecidesTheBytesOfAGlyph) {
  CallerScreen screen;
  // FEh is the small black square of CP437. A CP437 terminal gets that byte itself, a UTF-8 one
  // the three bytes E2 96 A0.
  screen.text("\xFE");
  SinkLog cp437, utf8;
  CallerOutput({term::Charset::Cp437}, cp437.sink()).send_frame(screen.model());
  CallerOutput({term::Charset::Utf8}, utf8.sink()).send_frame(screen.model());
  ASSERT_EQ(cp437.writes.size(), 1u);
  ASSERT_EQ(utf8.writes.size(), 1u);
  EXPECT_NE(cp437.writes[0].find('\xFE'), std::string::npos);
  EXPECT_EQ(cp437.writes[0].find("\xE2\x96\xA0"), std::string::npos);
  EXPECT_NE(utf8.writes[0].find("\xE2\x96\xA0"), std::string::npos);  // U+25A0
  EXPECT_EQ(utf8.writes[0].find('\xFE'), std::string::npos);
}

TEST(CallerOutput, AnAnsiScreenGoesOutAsItIsAfterWhatWasDrawnBefore) {
  for (const auto charset : {term::Charset::Cp437, term::Charset::Utf8}) {
    SinkLog log;
    CallerOutput output({charset}, log.sink());
    CallerScreen screen;
    screen.text("before");
    const std::string ansi = "\x1b[2J\x1b[1;33mBYE \xDB\x1b[0m";
    // Must come before screen.raw(): the model still holds "before" here, so that text can go out
    // ahead of the raw bytes. Once raw() has run, the clear in the sequence has wiped it from the
    // model.
    output.queue_raw(screen.model(), ansi);
    screen.raw(ansi);
    output.send_frame(screen.model());
    ASSERT_EQ(log.writes.size(), 1u);
    const std::string& sent = log.writes[0];
    // The raw bytes are looked for in the terminal's charset, since the block DBh is sent as it is
    // only to a CP437 terminal.
    const auto raw_at = sent.find(cp437_in_charset(ansi, charset));
    ASSERT_NE(raw_at, std::string::npos);
    EXPECT_LT(sent.find("before"), raw_at);
    EXPECT_EQ(output.sent().grid(), screen.model().grid());
    EXPECT_EQ(row_text(output.sent().grid(), 1), "BYE \xDB");
  }
}

TEST(CallerOutput, TheLastFrameLeavesTheTerminalNormal) {
  SinkLog log;
  CallerOutput output({term::Charset::Utf8}, log.sink());
  CallerScreen screen;
  screen.set_color(0x1E);
  // Hides the cursor, on top of the colour set above, so the terminal is in a state that needs
  // restoring.
  screen.text("x\x1b[?25l");
  output.send_last_frame(screen.model());
  ASSERT_EQ(log.writes.size(), 1u);
  const std::string restore = term::restore_sequence();
  // Compares the end of the write: the restore sequence has to be the last thing sent, after the
  // frame's own colours and modes.
  EXPECT_EQ(log.writes[0].substr(log.writes[0].size() - restore.size()), restore);
}

TEST(CallerOutput, AFailedWriteIsReported) {
  SinkLog log;
  log.ok = false;
  CallerOutput output({term::Charset::Utf8}, log.sink());
  CallerScreen screen;
  screen.text("x");
  EXPECT_FALSE(output.send_frame(screen.model()));
}

}  // namespace
}  // namespace pbhost
