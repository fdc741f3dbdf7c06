// The scroller on the host stand-in: on a real terminal under the demo
// menu, and under a virtual clock with every host operation traced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "e2e_support.h"

namespace e2e {
namespace {

class E2eScroller : public TerminalTest {};

// The band's text as the caller sees it, without the blanks around it.
std::string band_text(const term::CellGrid& cells, int row) {
  std::string text;
  for (int col = 1; col <= term::kCols; ++col) text += static_cast<char>(cells.at(col, row).ch);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool is_part_of_a_sample_message(const std::string& text) {
  for (int k = 1; !sample_message(k).empty(); ++k) {
    if ((sample_message(k) + " ").find(text) != std::string::npos) return true;
  }
  return false;
}

// The demo menu with the scroller's band in columns 12 to 62 of row 6, a
// step each 20 ms, and more of the scroller's options.
std::vector<std::string> menu_with_scroller(const Scratch& scratch, const Library& library,
                                            const std::vector<std::string>& more) {
  std::vector<std::string> argv{built("pbhost"),     "--menu",      "--charset", "utf8",
                                "--host-dir",        scratch.str(), "--drive",   "G=" + library.events,
                                built("glidran.pex")};
  const auto pex_args = library.pex_args();
  argv.insert(argv.end(), pex_args.begin(), pex_args.end());
  argv.insert(argv.end(), {"-x", "12", "-y", "6", "-w", "50", "-d", "20"});
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

TEST_F(E2eScroller, TheBandScrollsInItsColourAndTheMenuGetsTheStoppingKey) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  // Band: columns 12 to 62 of row 6, yellow on blue.
  const Pane pane(tmux, "node", menu_with_scroller(scratch, library, {"-f", "30"}));
  ASSERT_TRUE(tmux.wait_for("node", "Select an option")) << tmux.text("node");

  term::CellGrid cells;
  ASSERT_TRUE(wait_until([&] {
    cells = tmux.cells("node");
    return band_text(cells, 6).size() >= 20;
  })) << tmux.text("node");
  const std::string shown = band_text(cells, 6);
  EXPECT_TRUE(is_part_of_a_sample_message(shown)) << shown;
  for (int col = 1; col <= term::kCols; ++col) {
    const term::Cell cell = cells.at(col, 6);
    if (cell.ch == ' ') continue;
    EXPECT_TRUE(col >= 12 && col <= 62) << "text outside the band at column " << col;
    EXPECT_EQ(cell.attr, 0x1E) << "column " << col;
  }

  tmux.type("node", "b");
  EXPECT_TRUE(tmux.wait_for("node", "You chose Bulletins")) << tmux.text("node");
  tmux.type("node", "Q");
  ASSERT_TRUE(pane.wait_ended()) << tmux.text("node");
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_TRUE(tmux.shows("node", "Goodbye, and thanks for calling!"));
  pane.expect_terminal_restored();
}

// The board's bounce moves in a real terminal; L at the menu asks for less
// motion: the band then holds its text centred, whatever the board's motion.
TEST_F(E2eScroller, ABouncingBandStandsStillForACallerWhoAsksForLessMotion) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  const Pane pane(tmux, "node", menu_with_scroller(scratch, library, {"-m", "bounce"}));
  ASSERT_TRUE(tmux.wait_for("node", "[L] Less motion, on or off")) << tmux.text("node");
  // Columns 12 to 62: the text's blank margins, left and right of it.
  const auto margins = [&] {
    const term::CellGrid cells = tmux.cells("node");
    int first = 0;
    int last = 0;
    for (int col = 12; col <= 62; ++col) {
      if (cells.at(col, 6).ch == ' ') continue;
      if (first == 0) first = col;
      last = col;
    }
    return std::pair{first == 0 ? -1 : first - 12, first == 0 ? -1 : 62 - last};
  };
  ASSERT_TRUE(wait_until([&] {
    const auto [left, right] = margins();
    return left > 0 && std::abs(left - right) > 2;  // off centre: moving
  })) << tmux.text("node");

  tmux.type("node", "L");
  ASSERT_TRUE(tmux.wait_for("node", "Less motion is on")) << tmux.text("node");
  ASSERT_TRUE(wait_until([&] { return margins().first >= 0; })) << tmux.text("node");
  for (int look = 0; look < 5; ++look) {
    const auto [left, right] = margins();
    EXPECT_LE(std::abs(left - right), 1) << "not centred: " << tmux.text("node");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_TRUE(is_part_of_a_sample_message(band_text(tmux.cells("node"), 6))) << tmux.text("node");

  tmux.type("node", "L");
  EXPECT_TRUE(tmux.wait_for("node", "Less motion is off.")) << tmux.text("node");
  tmux.type("node", "Q");
  ASSERT_TRUE(pane.wait_ended()) << tmux.text("node");
  pane.expect_terminal_restored();
}

// What one step of the trace wrote: the putchar bytes after the goto_xy.
std::string step_written(const std::vector<std::string>& trace, const std::string& goto_line) {
  auto line = std::find(trace.begin(), trace.end(), goto_line);
  std::string written;
  for (; line != trace.end() && *line != "pause_ms 80"; ++line) {
    if (line->rfind("putchar ", 0) == 0) written += static_cast<char>(std::stoi(line->substr(8)));
  }
  return written;
}

TEST(E2eScrollerRun, TheExitSequenceLeavesOnlyTheStoppingKeyInTheRing) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string poll, ring;
  };
  const std::vector<Case> cases{
      {"keys typed behind the stopping key are flushed", {"--keys", "5000:qxyz"}, "poll_key 113", "ring 0071"},
      {"a key above 127 does not stop the band and is lost",
       {"--keys", "3000:\\xe1", "--keys", "6000:q"},
       "poll_key 113",
       "ring 0071"},
      {"Enter", {"--keys", "5000:\\r"}, "poll_key 13", "ring 000D"},
  };
  Scratch scratch;
  const Library library(scratch);
  auto pex_args = library.pex_args();
  pex_args.insert(pex_args.end(), {"-r", "5"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host_args = c.keys;
    host_args.insert(host_args.end(), {"--drive", "G=" + library.events});
    const ScrollerRun run = run_scroller(scratch, host_args, pex_args);
    ASSERT_EQ(run.exit.status, 0) << run.exit.err;
    EXPECT_EQ(run.exit.err, "");
    ASSERT_GE(run.trace.size(), 5u);
    EXPECT_EQ(run.trace.front(), "set_color 1");
    // The step that reaches the left column fills the band with message 5.
    EXPECT_EQ(step_written(run.trace, "goto_xy 20 5"), (sample_message(5) + " ").substr(0, 41));
    EXPECT_EQ(std::vector<std::string>(run.trace.end() - 5, run.trace.end()),
              (std::vector<std::string>{c.poll, "set_color 0", "goto_xy 1 22", "pex_exit", c.ring}));
  }
}

// Whatever a sysop's message holds, the band stays one row of printable
// cells: each control byte shows as '.', and nothing outside the band moves.
TEST(E2eScrollerRun, ControlBytesInAMessageShowAsDotsInTheBand) {
  struct Case {
    const char* what;
    std::string line, shown;
  };
  const std::vector<Case> cases{
      {"tab", "Tab\there", "Tab.here"},
      {"colour sequence", "Red \x1b[31mtext", "Red .[31mtext"},
      {"form feed", "Form\ffeed", "Form.feed"},
      // The data file is read in text mode: every CR is dropped.
      {"carriage return inside", "CR\rinside", "CRinside"},
      {"DEL and a bell", "DEL\x7f\aend", "DEL..end"},
  };
  Scratch scratch;
  const std::string base = scratch / "ctl";
  std::string library;
  for (const auto& c : cases) library += c.line + "\n";
  write_file(base + ".gld", library);
  ASSERT_EQ(run({built("glxidx"), "-s", base}).status, 0);

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    // 40 steps of 80 ms bring the text to the band's left end (column 20);
    // the key stops the pass at the next step, before it writes.
    const ScrollerRun run = run_scroller(scratch, {"--keys", "3250:q"}, {"-s", base, "-r", std::to_string(k + 1)});
    ASSERT_EQ(run.exit.status, 0) << run.exit.err;
    // Blank on black but for the text in colour 1 from column 20 of row 5
    // (a blank's foreground does not show, so only its background counts).
    for (std::size_t row = 0; row < term::kRows; ++row) {
      std::string text(term::kCols, ' ');
      if (row == 4) text.replace(19, c.shown.size(), c.shown);
      EXPECT_EQ(run.screen[row], text) << "row " << row + 1;
      for (std::size_t col = 0; col < term::kCols; ++col) {
        const std::string attr = run.attrs[row].substr(2 * col, 2);
        if (text[col] != ' ') {
          EXPECT_EQ(attr, "01") << "row " << row + 1 << " column " << col + 1;
        } else {
          EXPECT_EQ(attr[0], '0') << "row " << row + 1 << " column " << col + 1;
        }
      }
    }
  }
}

}  // namespace
}  // namespace e2e
