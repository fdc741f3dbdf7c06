// glxidx in a real terminal: an 80x25 tmux pane of a private tmux server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/exit_status.h"
#include "tests/indexer/indexer_fixture.h"
#include "tests/support/process.h"
#include "tests/support/terminal.h"

namespace indexer_test {
namespace {

using test_support::Pane;
using test_support::Tmux;
using test_support::wait_until;

class Terminal : public test_support::TerminalTest {
 protected:
  // The pane's 25 rows, as UTF-8 without trailing blanks.
  std::vector<std::string> screen(const Pane& pane) const {
    auto lines = test_support::lines_of(tmux.text(pane.session()));
    lines.resize(25);
    return lines;
  }
  std::string row(const Pane& pane, int n) const { return screen(pane)[static_cast<std::size_t>(n - 1)]; }  // from 1
  std::vector<std::string> glxidx(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{glxidx_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  TempDir dir;
  TempDir scratch;
  const Tmux tmux{scratch.path()};
};

const std::string kShadeLight = "\xE2\x96\x91";  // U+2591, CP437 0xB0
const std::string kRule = "\xE2\x94\x80";        // U+2500, CP437 0xC4

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Terminal, ScreenAfterARun) {
  write_file(dir.file("x.gld"), read_file(sample_library()));
  const Pane pane(tmux, "run", glxidx({"-s", dir.file("x")}));
  ASSERT_TRUE(pane.wait_started());
  ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
  EXPECT_EQ(pane.exit_status(), indexer::kExitOk);
  const auto rows = screen(pane);
  EXPECT_EQ(rows[1], std::string(25, ' ') +
                         "GLDRNIDx for GLIDRAN v.99 \xC3\x9F"
                         "2");
  EXPECT_EQ(rows[3], " " + repeated(kRule, 78));
  EXPECT_EQ(rows[4], std::string(14, ' ') + repeated(kShadeLight, 50));
  EXPECT_EQ(rows[5], std::string(32, ' ') + "Complete: 100%");
  EXPECT_EQ(rows[9].substr(0, 34), std::string(25, ' ') + "Summary: ");
  EXPECT_NE(rows[9].find(" messages indexed"), std::string::npos);
  pane.expect_terminal_restored();
}

TEST_F(Terminal, DebugWindowScrolls) {
  write_file(dir.file("x.gld"), numbered_lines(20, "\r\n"));
  const Pane pane(tmux, "debug", glxidx({"-d", "1", "-s", dir.file("x")}));
  ASSERT_TRUE(pane.wait_started());
  ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
  EXPECT_EQ(pane.exit_status(), indexer::kExitOk);
  const auto rows = screen(pane);
  for (int line = 1; line <= 11; ++line) {
    EXPECT_EQ(rows[static_cast<std::size_t>(6 + line)], "    - message " + std::to_string(9 + line)) << "line " << line;
  }
  EXPECT_EQ(rows[18], "");
  EXPECT_EQ(rows[19], " " + repeated(kRule, 78));
  EXPECT_EQ(rows[21], std::string(27, ' ') + "Processing message #: 20");
  EXPECT_EQ(rows[22], std::string(25, ' ') + "Summary: 20 messages indexed");
  pane.expect_terminal_restored();
}

TEST_F(Terminal, EscapeStopsASlowRunWithAValidIndex) {
  const std::string data = numbered_lines(99) + numbered_lines(99) + numbered_lines(99);
  write_file(dir.file("x.gld"), data);
  const Pane pane(tmux, "escape", glxidx({"-d", "2", "-s", dir.file("x")}));  // 100 ms a message
  ASSERT_TRUE(pane.wait_started());
  ASSERT_TRUE(wait_until([&] { return row(pane, 22).find("Processing message #: ") != std::string::npos; }));
  tmux.key(pane.session(), "Escape");
  ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
  EXPECT_EQ(pane.exit_status(), indexer::kExitOk);

  const std::string index = read_file(dir.file("x.glx"));
  ASSERT_GE(index.size(), 152u);
  const std::size_t numRecs = static_cast<unsigned char>(index[90]) | static_cast<unsigned char>(index[91]) << 8;
  EXPECT_GE(numRecs, 1u);
  EXPECT_LT(numRecs, 297u) << "ESC did not stop the run";
  std::vector<long> seen = line_starts(data);
  seen.resize(std::min(numRecs, seen.size()));
  EXPECT_EQ(index, expected_index(seen));
  EXPECT_EQ(row(pane, 23), std::string(25, ' ') + "Summary: " + std::to_string(numRecs) + " messages indexed");
  pane.expect_terminal_restored();
}

}  // namespace
}  // namespace indexer_test
