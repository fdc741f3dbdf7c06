#include "term/frame_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using term::AnsiScreen;
using term::Cell;
using term::CellGrid;
using term::Charset;
using term::Cursor;
using term::FrameRenderer;
using term::RenderOptions;

CellGrid displayed(const CellGrid& want, Charset charset) {
  CellGrid shown;
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col)
      shown.at(col, row) = term::displayable_cell(want.at(col, row), charset);
  }
  return shown;
}

void put(CellGrid& grid, int col, int row, std::string_view text, std::uint8_t attr) {
  for (char c : text) grid.at(col++, row) = Cell{static_cast<std::uint8_t>(c), attr};
}

// The terminal shows what was meant, as the caller sees it.
::testing::AssertionResult shows(const CellGrid& shown, const CellGrid& meant) {
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col) {
      const Cell s = shown.at(col, row), m = meant.at(col, row);
      if (!term::look_alike(s, m)) {
        return ::testing::AssertionFailure() << "cell " << col << "," << row << " shows " << int(s.ch) << "/"
                                             << int(s.attr) << ", meant " << int(m.ch) << "/" << int(m.attr);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Bytes a terminal would act on outside escape sequences: only CR, LF
// (always after CR) and BS may appear; never DEL.
::testing::AssertionResult only_safe_controls(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return ::testing::AssertionFailure() << "bare ESC at " << i;
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    if (b == '\n' && (i == 0 || bytes[i - 1] != '\r')) return ::testing::AssertionFailure() << "bare LF at " << i;
    if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b') || b == 0x7F)
      return ::testing::AssertionFailure() << "control byte " << int(b) << " at " << i;
  }
  return ::testing::AssertionSuccess();
}

// A renderer and an independent terminal model fed everything it sends.
class Harness {
 public:
  explicit Harness(RenderOptions options) : options_(options), renderer_(options), terminal_(options.charset) {}

  std::string frame(const CellGrid& want, Cursor cursor) {
    const std::string bytes = renderer_.render(want, cursor);
    terminal_.feed(bytes);
    EXPECT_TRUE(shows(terminal_.grid(), displayed(want, options_.charset)));
    EXPECT_EQ(terminal_.cursor(), cursor);
    EXPECT_EQ(renderer_.terminal().grid(), terminal_.grid());
    EXPECT_TRUE(only_safe_controls(bytes));
    return bytes;
  }
  void send_raw(std::string_view bytes) {
    renderer_.note_sent(bytes);
    terminal_.feed(bytes);
  }
  FrameRenderer& renderer() { return renderer_; }

 private:
  RenderOptions options_;
  FrameRenderer renderer_;
  AnsiScreen terminal_;
};

// Plain mode's whole runs come without line editing.
const RenderOptions kAllOptions[] = {{Charset::Utf8, true},
                                     {Charset::Utf8, false},
                                     {Charset::Cp437, true},
                                     {Charset::Cp437, false},
                                     {.charset = Charset::Utf8, .line_editing = false, .contiguous = true},
                                     {.charset = Charset::Cp437, .line_editing = false, .contiguous = true}};

std::string describe(const RenderOptions& o) {
  return std::string(o.charset == Charset::Utf8 ? "utf8" : "cp437") + (o.line_editing ? "+edit" : "") +
         (o.contiguous ? "+runs" : "");
}

TEST(CellLook, BlanksCompareByBackgroundAndBlinkOnly) {
  struct Case {
    Cell a, b;
    bool alike;
  };
  const Case cases[] = {
      {{' ', 0x07}, {' ', 0x01}, true},                                       // foregrounds differ, neither shows
      {{' ', 0x07}, {' ', 0x0F}, true},                                       // nor does bright
      {{' ', 0x17}, {0xFF, 0x1E}, true},                                      // 0xFF and NUL are drawn blank too
      {{0x00, 0x40}, {' ', 0x4A}, true},  {{' ', 0x07}, {' ', 0x17}, false},  // another background
      {{' ', 0x07}, {' ', 0x87}, false},                                      // blink can show as a bright background
      {{'x', 0x07}, {'x', 0x01}, false},                                      // ink shows its colour
      {{0xDB, 0x17}, {' ', 0x17}, false},                                     // a full block is all ink
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::look_alike(c.a, c.b), c.alike)
        << int(c.a.ch) << "/" << int(c.a.attr) << " " << int(c.b.ch) << "/" << int(c.b.attr);
  }
}

TEST(FrameRenderer, FirstFrameRepaintsAndAnUnchangedFrameSendsNothing) {
  for (const RenderOptions& options : kAllOptions) {
    SCOPED_TRACE(describe(options));
    Harness h(options);
    CellGrid grid;
    put(grid, 10, 3, "Hello", 0x1E);
    const std::string first = h.frame(grid, Cursor{15, 3, true});
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << first;
    EXPECT_EQ(h.frame(grid, Cursor{15, 3, true}), "");
    h.renderer().invalidate();
    EXPECT_EQ(h.frame(grid, Cursor{15, 3, true}), first);
    EXPECT_EQ(h.frame(grid, Cursor{15, 3, true}), "");
  }
}

TEST(FrameRenderer, PcColoursGoOutInAnsiOrder) {
  Harness h({Charset::Utf8, true});
  CellGrid grid;
  grid.at(1, 1) = Cell{'b', 0x01};
  grid.at(3, 1) = Cell{'r', 0x04};
  grid.at(5, 1) = Cell{'y', 0x1E};
  const std::string bytes = h.frame(grid, Cursor{1, 2, true});
  EXPECT_NE(bytes.find("\x1b[34mb"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("31mr"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("1;33;44my"), std::string::npos) << bytes;
}

TEST(FrameRenderer, CellsACharsetCannotShowSettleOnTheirStandIns) {
  for (const RenderOptions& options : kAllOptions) {
    SCOPED_TRACE(describe(options));
    Harness h(options);
    CellGrid grid;
    const std::string controls = std::string("\x00\x01\x07\x0A\x0D\x1B\x1F\x7F\xFF", 9);
    put(grid, 1, 1, controls, 0x07);
    put(grid, 75, 25, controls.substr(0, 6), 0x4F);  // up to the last cell
    h.frame(grid, Cursor{1, 1, true});
    EXPECT_EQ(h.frame(grid, Cursor{1, 1, true}), "");
  }
}

TEST(FrameRenderer, CursorVisibilityAndPlacement) {
  Harness h({Charset::Utf8, true});
  CellGrid grid;
  h.frame(grid, Cursor{1, 1, true});
  EXPECT_EQ(h.frame(grid, Cursor{1, 1, false}), "\x1b[?25l");
  EXPECT_EQ(h.frame(grid, Cursor{1, 1, true}), "\x1b[?25h");
  put(grid, 71, 25, "0123456789", 0x07);  // last cell of the screen: no scroll
  h.frame(grid, Cursor{80, 25, true});
  h.frame(grid, Cursor{80, 1, true});
  put(grid, 1, 1, "x", 0x07);
  h.frame(grid, Cursor{2, 1, false});
}

// A window smaller than the screen keeps the last column and row of
// whatever lands past its edges: nothing is sent there, and a move from the
// edge, where the terminal's cursor stops, is absolute.
TEST(FrameRenderer, ANarrowWindowGetsNothingPastItsEdges) {
  FrameRenderer renderer({Charset::Utf8, true});
  renderer.fit(60, 20, false);
  CellGrid grid;
  renderer.render(grid, Cursor{1, 1, true});
  put(grid, 70, 3, "RIGHT", 0x07);
  put(grid, 1, 22, "LOW", 0x07);
  put(grid, 57, 5, "EDGE", 0x07);  // its last letter in the window's last column
  const std::string edge = renderer.render(grid, Cursor{61, 5, true});
  EXPECT_EQ(edge.find("RIGHT"), std::string::npos) << edge;
  EXPECT_EQ(edge.find("LOW"), std::string::npos) << edge;
  EXPECT_NE(edge.find("EDGE"), std::string::npos) << edge;
  EXPECT_TRUE(edge.ends_with("\x1b[5;60H")) << edge;
  put(grid, 30, 5, "x", 0x07);
  EXPECT_EQ(renderer.render(grid, Cursor{61, 5, true}), "\x1b[30Dx\x1b[29C");  // from the edge, known again
}

TEST(FrameRenderer, NoteSentBytesAreFollowed) {
  for (const RenderOptions& options : kAllOptions) {
    SCOPED_TRACE(describe(options));
    Harness h(options);
    CellGrid grid;
    h.frame(grid, Cursor{1, 1, true});
    h.send_raw("\x1b[2J\x1b[1;31mHELLO\x1b[7m");  // leaves reverse video on
    put(grid, 1, 1, "HELLO", 0x0C);
    EXPECT_EQ(h.frame(grid, Cursor{6, 1, true}), "");
    put(grid, 1, 2, "next", 0x07);
    h.frame(grid, Cursor{5, 2, true});
  }
}

// One pass of a right-to-left marquee: the text enters the band at its
// right end and moves one column a step; each frame is checked.
struct MarqueeRun {
  int frames = 0;
  std::size_t bytes = 0;
  int inserts = 0;  // frames that sent an insert-character (ESC[n@)
};

bool sends_insert(const std::string& bytes) {
  for (std::size_t at = 0; (at = bytes.find("\x1b[", at)) != std::string::npos; ++at) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end < bytes.size() && bytes[end] == '@') return true;
  }
  return false;
}

MarqueeRun run_marquee(const RenderOptions& options, bool text_right_of_band) {
  constexpr int kRow = 5, kLeft = 20, kRight = 60;
  const std::string text = "Welcome aboard! Today's tip: press H for help at any menu. ";
  Harness h(options);
  CellGrid grid;
  put(grid, 1, 1, "Main menu", 0x0F);
  if (text_right_of_band) put(grid, 62, kRow, "<- news", 0x0E);
  h.frame(grid, Cursor{1, 22, true});
  MarqueeRun run;
  const std::string work = text + " ";
  std::size_t start = 0;
  bool first = true;
  for (int col = kRight; start<work.size(); col = col> kLeft ? col - 1 : kLeft) {
    if (col == kLeft) {
      if (!first) ++start;
      first = false;
    }
    const std::string visible = work.substr(start, static_cast<std::size_t>(kRight - col) + 1);
    put(grid, col, kRow, visible, 0x01);
    const std::string bytes = h.frame(grid, Cursor{col + static_cast<int>(visible.size()), kRow, true});
    ++run.frames;
    run.bytes += bytes.size();
    run.inserts += sends_insert(bytes);
    if (::testing::Test::HasFailure()) break;
  }
  return run;
}

TEST(FrameRenderer, MarqueeStepsStayExact) {
  for (const RenderOptions& options : kAllOptions) {
    for (bool right_text : {false, true}) {
      SCOPED_TRACE(describe(options) + (right_text ? " text right of band" : " blank row"));
      const MarqueeRun run = run_marquee(options, right_text);
      std::printf("marquee %-11s %-16s %3d steps, %.1f bytes a step\n", describe(options).c_str(),
                  right_text ? "text right" : "blank row", run.frames, static_cast<double>(run.bytes) / run.frames);
    }
  }
}

// The band is colour 1, the row's blanks 07: they look the same, so the
// blank pulled in at the row's end by each step's delete needs no fix-up.
TEST(FrameRenderer, ABlankRowPassSendsNoInsertForBlanksOfAnotherForeground) {
  for (const RenderOptions& options : kAllOptions) {
    if (!options.line_editing) continue;
    SCOPED_TRACE(describe(options));
    EXPECT_EQ(run_marquee(options, false).inserts, 0);
    EXPECT_GT(run_marquee(options, true).inserts, 0);  // text right of the band must be put back
  }
}

// Random changes of every kind the programs make, in every mode.
class RandomFrames {
 public:
  explicit RandomFrames(unsigned seed) : rng_(seed) {}

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::uint8_t attr() {
    static constexpr std::uint8_t kPalette[] = {0x07, 0x07, 0x01, 0x04, 0x0E, 0x0F, 0x1E, 0x70, 0x8C, 0x4F};
    return pick(0, 4) == 0 ? static_cast<std::uint8_t>(pick(0, 255)) : kPalette[pick(0, 9)];
  }
  std::uint8_t ch() {
    switch (pick(0, 5)) {
      case 0: return static_cast<std::uint8_t>(pick(0, 255));
      case 1: return ' ';
      default: return static_cast<std::uint8_t>(pick('a', 'z'));
    }
  }

  void mutate(CellGrid& g) {
    switch (pick(0, 7)) {
      case 0:  // scattered cells
        for (int n = pick(1, 20); n > 0; --n) g.at(pick(1, 80), pick(1, 25)) = Cell{ch(), attr()};
        break;
      case 1: {  // a run of text in one colour
        const int row = pick(1, 25), col = pick(1, 80), len = pick(1, 81 - col);
        const std::uint8_t a = attr();
        for (int i = 0; i < len; ++i) g.at(col + i, row) = Cell{ch(), a};
        break;
      }
      case 2: {  // a blanked row tail
        const int row = pick(1, 25);
        const std::uint8_t a = attr();
        for (int col = pick(1, 80); col <= 80; ++col) g.at(col, row) = Cell{' ', a};
        break;
      }
      case 3:
      case 4: {  // a band shifted a few columns, new cells entering
        const int row = pick(1, 25), left = pick(1, 70), right = pick(left + 5, 80), k = pick(1, 5);
        const std::uint8_t a = attr();
        if (pick(0, 1) == 0) {
          for (int col = left; col <= right - k; ++col) g.at(col, row) = g.at(col + k, row);
          for (int col = right - k + 1; col <= right; ++col) g.at(col, row) = Cell{ch(), a};
        } else {
          for (int col = right; col >= left + k; --col) g.at(col, row) = g.at(col - k, row);
          for (int col = left; col < left + k; ++col) g.at(col, row) = Cell{ch(), a};
        }
        break;
      }
      case 5: {  // a window scrolled up
        const int left = pick(1, 40), top = pick(1, 20);
        g.scroll_up(left, top, pick(left, 80), pick(top, 25), attr());
        break;
      }
      case 6:  // nothing changed
        break;
      default:
        if (pick(0, 9) == 0) {
          for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) g.at(col, row) = Cell{ch(), attr()};
        }
        break;
    }
  }

  Cursor cursor() { return Cursor{pick(1, 80), pick(1, 25), pick(0, 9) != 0}; }

 private:
  std::mt19937 rng_;
};

TEST(FrameRenderer, RandomFramesAreReproducedExactly) {
  for (const RenderOptions& options : kAllOptions) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(describe(options) + " seed " + std::to_string(seed));
      RandomFrames random(seed);
      Harness h(options);
      CellGrid grid;
      Cursor cursor{1, 1, true};
      for (int frame = 0; frame < 400 && !::testing::Test::HasFailure(); ++frame) {
        random.mutate(grid);
        if (random.pick(0, 2) == 0) cursor = random.cursor();
        if (random.pick(0, 60) == 0) h.renderer().invalidate();
        if (random.pick(0, 60) == 0) h.send_raw("\x1b[7;9H\x1b[1;5;32;41mraw\x1b[7m");
        h.frame(grid, cursor);
      }
    }
  }
}

TEST(FrameRenderer, RestoreSequence) { EXPECT_EQ(term::restore_sequence(), "\x1b[0m\x1b[?25h"); }

// Where a shell's prompt goes after a program: below the last row with a
// character in it; coloured blanks and NUL cells are empty.
TEST(FrameRenderer, CursorBelowTheText) {
  const struct {
    const char* what;
    int text_row;  // 0: none
    std::string expected;
  } cases[] = {
      {"blank screen", 0, "\x1b[1H"},
      {"text on row 3", 3, "\x1b[4H"},
      {"text on row 24", 24, "\x1b[25H"},
      {"text on the bottom row scrolls", 25, "\x1b[25H\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CellGrid grid;
    grid.at(5, 20) = Cell{' ', 0x47};  // a red background, no character
    grid.at(6, 22) = Cell{0, 0x07};
    if (c.text_row > 0) grid.at(80, c.text_row) = Cell{'x', 0x07};
    EXPECT_EQ(term::cursor_below_text(grid), c.expected);
  }
}

}  // namespace

namespace {

TEST(FrameRendererContiguous, AChangedRowGoesOutAsOneRunOverCellsThatWereRightAlready) {
  // The old row shares letters and blanks with the new one where a
  // renderer would skip them with cursor moves.
  CellGrid before;
  put(before, 1, 10, "You have a message from Bob on node 2", 0x07);
  CellGrid after;
  put(after, 1, 10, "You have a note from Bob, on node 2.", 0x07);
  const Cursor cursor{37, 10, true};
  for (const bool contiguous : {false, true}) {
    SCOPED_TRACE(contiguous);
    RenderOptions options;
    options.contiguous = contiguous;
    FrameRenderer renderer(options);
    renderer.render(before, Cursor{1, 1, true});
    const std::string bytes = renderer.render(after, cursor);
    EXPECT_TRUE(shows(renderer.terminal().grid(), after));
    const bool whole = bytes.find("note from Bob, on node 2.") != std::string::npos;
    EXPECT_EQ(whole, contiguous) << bytes;
  }
}

}  // namespace
