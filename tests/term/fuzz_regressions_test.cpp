// Inputs the fuzzers found, kept as plain tests.
#include <gtest/gtest.h>

#include <string>

#include "term/ansi_screen.h"
#include "term/frame_renderer.h"

namespace {

using term::AnsiScreen;
using term::Cell;
using term::CellGrid;
using term::Cursor;
using term::FrameRenderer;
using term::RenderOptions;

// An ANSI screen that stops inside an escape sequence must not swallow the
// frame after it, whose first bytes are plain characters when the cursor
// only steps right over blanks or a character changes where it stands.
TEST(FuzzRegressions, RawBytesEndingInsideAnEscapeSequence) {
  struct Change {
    const char* name;
    Cell cell;  // at (1, 1)
    Cursor cursor;
  };
  const Change changes[] = {{"CursorOverBlanks", Cell{' ', 0x07}, Cursor{3, 1, true}},
                            {"CharacterUnderTheCursor", Cell{'A', 0x07}, Cursor{2, 1, true}}};
  for (const std::string raw : {"\x04\x1b[", "\x1b", "\x1b[1;3", "\x1b[?"}) {
    for (const Change& change : changes) {
      for (const bool lineEditing : {true, false}) {
        SCOPED_TRACE(testing::Message() << change.name << ", raw " << testing::PrintToString(raw) << ", line editing "
                                        << lineEditing);
        FrameRenderer renderer(RenderOptions{term::Charset::Cp437, lineEditing});
        AnsiScreen terminal(term::Charset::Cp437);
        terminal.feed(renderer.render(CellGrid{}, Cursor{}));
        renderer.note_sent(raw);
        terminal.feed(raw);

        CellGrid want;
        want.at(1, 1) = change.cell;
        terminal.feed(renderer.render(want, change.cursor));

        EXPECT_EQ(terminal.grid(), want);
        EXPECT_EQ(terminal.cursor(), change.cursor);
        EXPECT_FALSE(terminal.in_escape());
      }
    }
  }
}

}  // namespace
