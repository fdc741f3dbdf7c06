// What a step of each moving motion costs the caller, in bytes: the band's
// frames, played onto a screen and sent through the host's frame renderer
// as pbhost sends them, against the slide's on the same message and band.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pex/motion.h"
#include "pex/motion_pass.h"
#include "pex/run_settings.h"
#include "term/cell_grid.h"
#include "term/frame_renderer.h"
#include "tests/pex/recording_host.h"

namespace {

using pex::Motion;

// The bench's case: its 60-character message over the default band, with
// the row blank or with text just right of the band.
constexpr char kMessage[] = "Be polite in the message bases: your sysop reads every line.";
constexpr std::int16_t kLeft = 20;
constexpr std::int16_t kRight = 60;
constexpr std::int16_t kRow = 5;
constexpr char kTextRight[] = "Press any key";
constexpr int kTextRightColumn = 63;

struct Cost {
  int steps = 0;
  std::size_t bytes = 0;
  [[nodiscard]] double per_step() const { return static_cast<double>(bytes) / steps; }
};

// One pass's ops onto the screen, rendered after each step as the caller
// gets it; the screen's first paint is not the pass's.
Cost cost_of_pass(Motion motion, bool text_right, bool line_editing) {
  pex::begin_run();
  testhost::RecordingHost host;
  EXPECT_EQ(pex::motion_pass(kMessage, motion, kLeft, kRow, kRight, 80), 0);

  term::CellGrid screen;
  screen.clear();
  if (text_right) {
    for (int i = 0; kTextRight[i] != '\0'; ++i) screen.at(kTextRightColumn + i, kRow).ch = kTextRight[i];
  }
  term::FrameRenderer renderer(term::RenderOptions{term::Charset::Cp437, line_editing});
  term::Cursor cursor{1, 1, true};
  (void)renderer.render(screen, cursor);

  Cost cost;
  std::string bytes;
  for (const auto& op : host.ops) {
    int col = 0;
    int row = 0;
    int ch = 0;
    if (std::sscanf(op.c_str(), "goto_xy %d %d", &col, &row) == 2) {
      cursor.col = col;
      cursor.row = row;
    } else if (std::sscanf(op.c_str(), "putchar %d", &ch) == 1) {
      if (term::CellGrid::inside(cursor.col, cursor.row)) {
        screen.at(cursor.col, cursor.row).ch = static_cast<std::uint8_t>(ch);
      }
      ++cursor.col;
    } else if (op.rfind("pause_ms", 0) == 0) {
      bytes.clear();
      renderer.render(screen, cursor, bytes);
      cost.bytes += bytes.size();
      ++cost.steps;
    }
  }
  return cost;
}

TEST(MotionBytes, RightAndBounceCostNoMoreAStepThanTheSlide) {
  struct Case {
    Motion motion;
    const char* name;
    bool text_right;
    bool line_editing;
    // Over the slide's bytes a step this may go: none, but for a text going
    // right with text beyond the band, where each step's insert pushes that
    // text and a delete out there must pull it back; the slide reaches its
    // delete with a CR, this needs two moves across the band.
    double allowance;
  };
  const Case cases[] = {
      {Motion::Right, "right, blank row", false, true, 0},
      {Motion::Right, "right, blank row, no line editing", false, false, 0},
      {Motion::Right, "right, text right", true, true, 2.5},
      {Motion::Right, "right, text right, no line editing", true, false, 0},
      {Motion::Bounce, "bounce, blank row", false, true, 0},
      {Motion::Bounce, "bounce, blank row, no line editing", false, false, 0},
      {Motion::Bounce, "bounce, text right", true, true, 0},
      {Motion::Bounce, "bounce, text right, no line editing", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cost slide = cost_of_pass(Motion::Slide, c.text_right, c.line_editing);
    const Cost moved = cost_of_pass(c.motion, c.text_right, c.line_editing);
    ASSERT_GT(slide.steps, 0);
    ASSERT_GT(moved.steps, 0);
    EXPECT_LE(moved.per_step(), slide.per_step() + c.allowance)
        << moved.bytes << " bytes in " << moved.steps << " steps; the slide's " << slide.bytes << " in " << slide.steps;
  }
}

}  // namespace
