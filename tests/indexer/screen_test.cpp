// The full-screen display after a run, cell by cell.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "indexer/screen.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

// A screen that remembers how long the run paused.
class PausingScreen : public console::TextScreen {
 public:
  void pause_ms(unsigned ms) override { pauses.push_back(ms); }
  std::vector<unsigned> pauses;
};

class IndexerScreen : public testing::Test {
 protected:
  // Runs on data with extra options; returns the exit status.
  int run_on(const std::string& data, std::vector<std::string> options = {}) {
    write_file(dir.file("x.gld"), data);
    options.push_back("-s");
    options.push_back(dir.file("x"));
    return run_indexer(screen, options);
  }
  const term::CellGrid& grid() const { return screen.grid(); }
  std::string repeated_attr(std::uint8_t attr, int n) const {
    return std::string(static_cast<std::size_t>(n), static_cast<char>(attr));
  }

  TempDir dir;
  PausingScreen screen;
};

TEST_F(IndexerScreen, AfterACompleteRun) {
  ASSERT_EQ(run_on(numbered_lines(5, "\r\n")), indexer::kExitOk);

  EXPECT_EQ(row_text(grid(), 1), "");
  EXPECT_EQ(text_at(grid(), 25, 2, 30),
            " GLDRNIDx for GLIDRAN v.99 \xE1"
            "2 ");
  EXPECT_EQ(attrs_at(grid(), 26, 2, 28), repeated_attr(0x01, 7) + repeated_attr(0x09, 6) + repeated_attr(0x01, 8) +
                                             repeated_attr(0x09, 4) + repeated_attr(0x01, 2) + repeated_attr(0x09, 1));

  // Credit line: capitals and the year light red, the rest red.
  const std::string credit = row_text(grid(), 3);
  ASSERT_GT(credit.size(), 22u);
  EXPECT_EQ(credit.find_first_not_of(' '), 21u);
  for (std::size_t i = 21; i < credit.size(); ++i) {
    const auto ch = static_cast<unsigned char>(credit[i]);
    const bool marked = std::isupper(ch) || std::isdigit(ch);
    EXPECT_EQ(grid().at(static_cast<int>(i) + 1, 3).attr, marked ? 0x0C : 0x04) << "column " << i + 1;
  }

  EXPECT_EQ(text_at(grid(), 1, 4, 80), " " + std::string(78, '\xC4') + " ");
  EXPECT_EQ(attrs_at(grid(), 2, 4, 78), repeated_attr(0x0F, 78));

  EXPECT_EQ(text_at(grid(), 14, 5, 52), " " + std::string(50, '\xB0') + " ");
  EXPECT_EQ(attrs_at(grid(), 15, 5, 50), repeated_attr(0x07, 50));

  EXPECT_EQ(row_text(grid(), 6), std::string(32, ' ') + "Complete: 100%");
  EXPECT_EQ(attrs_at(grid(), 33, 6, 10), repeated_attr(0x0F, 10));
  EXPECT_EQ(attrs_at(grid(), 43, 6, 4), repeated_attr(0x04, 4));

  EXPECT_EQ(row_text(grid(), 7), "");
  EXPECT_EQ(row_text(grid(), 8), std::string(27, ' ') + "Press <ESC> to abort....");
  EXPECT_EQ(row_text(grid(), 9), std::string(27, ' ') + "Processing message #: 5");
  EXPECT_EQ(row_text(grid(), 10), std::string(25, ' ') + "Summary: 5 messages indexed");
  EXPECT_EQ(attrs_at(grid(), 28, 9, 23), repeated_attr(0x0E, 23));
  EXPECT_EQ(attrs_at(grid(), 26, 10, 27), repeated_attr(0x0E, 27));
  for (int row = 11; row <= term::kRows; ++row) EXPECT_EQ(row_text(grid(), row), "") << "row " << row;
  EXPECT_TRUE(screen.pauses.empty());
}

TEST_F(IndexerScreen, EmptyFileLeavesTheBarEmptyAndCountsNothing) {
  ASSERT_EQ(run_on(""), indexer::kExitOk);
  EXPECT_EQ(text_at(grid(), 15, 5, 50), std::string(50, '\xB2'));
  EXPECT_EQ(row_text(grid(), 6), std::string(32, ' ') + "Complete:");
  EXPECT_EQ(row_text(grid(), 8), "");
  EXPECT_EQ(row_text(grid(), 9), "");
  EXPECT_EQ(row_text(grid(), 10), std::string(25, ' ') + "Summary: 0 messages indexed");
}

// The percentage is put together by hand: it must read as "%3d%%" would.
TEST(IndexerPercent, RightAlignedInThreePlaces) {
  for (const int percent : {0, 2, 9, 10, 42, 99, 100}) {
    console::TextScreen screen;
    screen.goto_xy(43, 6);
    screen.write("xxxxxx");
    indexer::show_percent(screen, percent);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%3d%%x", percent);
    EXPECT_EQ(text_at(screen.grid(), 43, 6, 5), expected);
    EXPECT_EQ(screen.grid().at(43, 6).attr, 0x04);
  }
}

// A log sees only the final screen, so there the percentage and the status
// lines are drawn once after the scan: the screen must end up the same as
// when every change is drawn, however the scan ends.
class ScreenOfALog : public console::TextScreen {
 public:
  explicit ScreenOfALog(bool live, int esc_at) : live_(live), esc_at_(esc_at) {}
  bool shows_progress() const override { return live_; }
  bool key_waiting() override { return ++tests_ == esc_at_; }
  int read_key() override { return 27; }

 private:
  bool live_;
  int esc_at_;
  int tests_ = 0;
};

TEST(IndexerScreenOfALog, EndsAsTheScreenThatShowsEveryChange) {
  std::string long_lines;
  for (int i = 0; i < 40; ++i) long_lines += std::string(static_cast<std::size_t>(37 * i % 400), 'x') + "\r\n\r\n";
  const struct {
    const char* name;
    std::string data;
    std::vector<std::string> options;
    int esc_at;  // the key test that finds ESC; 0: none
  } cases[] = {
      {"complete", numbered_lines(30, "\r\n"), {}, 0},
      {"empty", "", {}, 0},
      {"blank lines only", std::string(50, '\n'), {}, 0},
      {"long lines, percentages jumping", long_lines, {}, 0},
      {"ESC at the first read", numbered_lines(30, "\n"), {}, 1},
      {"ESC with the percentage still at 0", long_lines, {}, 3},
      {"ESC half-way", long_lines, {}, 23},
      {"debug window", numbered_lines(30, "\n"), {"-d", "1"}, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("x.gld"), c.data);
    std::vector<std::string> args = c.options;
    args.push_back("-s");
    args.push_back(dir.file("x"));
    ScreenOfALog live(true, c.esc_at), log(false, c.esc_at);
    EXPECT_EQ(run_indexer(live, args), run_indexer(log, args));
    for (int row = 1; row <= term::kRows; ++row) {
      EXPECT_EQ(text_at(log.grid(), 1, row, term::kCols), text_at(live.grid(), 1, row, term::kCols)) << "row " << row;
      EXPECT_EQ(attrs_at(log.grid(), 1, row, term::kCols), attrs_at(live.grid(), 1, row, term::kCols)) << "row " << row;
    }
  }
}

TEST_F(IndexerScreen, BlankLinesMoveThePercentageButNotTheCount) {
  ASSERT_EQ(run_on("ab\n" + std::string(97, '\n')), indexer::kExitOk);
  EXPECT_EQ(text_at(grid(), 43, 6, 4), "100%");
  EXPECT_EQ(text_at(grid(), 15, 5, 50), std::string(50, '\xB0'));
  EXPECT_EQ(row_text(grid(), 9), std::string(27, ' ') + "Processing message #: 1");
}

TEST_F(IndexerScreen, ACompleteScanEndsAtOneHundredPercentWithTheBarFull) {
  // CRs that text mode drops lie between one read's end and the next
  // message's start; the bar must count them too.
  std::vector<long> everyFourteenth;  // "message NN" and two CR LF each, behind two more
  for (int k = 0; k < 30; ++k) everyFourteenth.push_back(4 + 14 * k);
  const struct {
    const char* name;
    std::string data;
    std::vector<long> positions;
  } cases[] = {
      {"starts with a blank CR LF line", "\r\nabc\r\n", {2}},
      {"two blank CR LF lines", "\r\n\r\n", {}},
      {"only CRs", "\r\r\r", {}},
      {"a lone CR at the end", "abc\r\n\r", {0}},
      {"blank CR LF lines between messages", "\r\n\r\n" + numbered_lines(30, "\r\n\r\n"), everyFourteenth},
      {"text ended by Ctrl-Z", "abcde\n\x1A" + std::string(93, 'z'), {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_on(c.data), indexer::kExitOk);
    EXPECT_EQ(text_at(grid(), 43, 6, 4), "100%");
    EXPECT_EQ(text_at(grid(), 15, 5, 50), std::string(50, '\xB0'));
    EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(c.positions)) << "messages moved";
  }
}

TEST_F(IndexerScreen, DebugWindowShowsTheLastElevenMessagesNewestAtTheBottom) {
  std::string data = numbered_lines(13);
  const std::string longMessage = "long " + std::string(90, 'L');
  data += longMessage + "\n";
  ASSERT_EQ(run_on(data, {"-d", "1"}), indexer::kExitOk);

  for (int line = 1; line <= 10; ++line) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "- message %02d", line + 3);
    EXPECT_EQ(row_text(grid(), 7 + line), std::string(4, ' ') + expected) << "window line " << line;
  }
  EXPECT_EQ(row_text(grid(), 18), "    - " + longMessage.substr(0, 68));
  EXPECT_EQ(attrs_at(grid(), 5, 18, 70), repeated_attr(0x07, 70));
  EXPECT_EQ(row_text(grid(), 19), "");
  EXPECT_EQ(text_at(grid(), 1, 20, 80), " " + std::string(78, '\xC4') + " ");
  EXPECT_EQ(attrs_at(grid(), 2, 20, 78), repeated_attr(0x0F, 78));
  EXPECT_EQ(row_text(grid(), 21), std::string(27, ' ') + "Press <ESC> to abort....");
  EXPECT_EQ(row_text(grid(), 22), std::string(27, ' ') + "Processing message #: 14");
  EXPECT_EQ(row_text(grid(), 23), std::string(25, ' ') + "Summary: 14 messages indexed");
  EXPECT_EQ(row_text(grid(), 24), "");
}

TEST_F(IndexerScreen, DebugWindowFillsFromTheTopWhileItHasRoom) {
  ASSERT_EQ(run_on("first\n\nsecond\nthird\n", {"-d", "2"}), indexer::kExitOk);
  EXPECT_EQ(row_text(grid(), 8), "    - first");
  EXPECT_EQ(row_text(grid(), 9), "    - second");
  EXPECT_EQ(row_text(grid(), 10), "    - third");
  EXPECT_EQ(row_text(grid(), 11), "");
  EXPECT_EQ(screen.pauses, (std::vector<unsigned>{100, 100, 100}));
}

TEST_F(IndexerScreen, OnlySlowDebugPauses) {
  for (const char* level : {"0", "1", "3"}) {
    SCOPED_TRACE(level);
    screen.pauses.clear();
    ASSERT_EQ(run_on("first\nsecond\n", {"-d", level}), indexer::kExitOk);
    EXPECT_TRUE(screen.pauses.empty());
  }
}

}  // namespace
}  // namespace indexer_test
