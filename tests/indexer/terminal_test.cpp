// glxidx in a real terminal: an 80x25 tmux pane of a private tmux server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "indexer/exit_status.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    ::pclose(pipe);
  }
  return out;
}

bool tmux_available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Runs glxidx in a fresh pane and keeps the pane open after it ends, with
// the terminal settings from before and after the run and its exit status
// in files beside the library.
class Pane {
 public:
  Pane(const TempDir& scratch, const std::string& args) : scratch_(scratch) {
    static int sessions = 0;
    socket_ = "glxidx-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
    write_file(scratch.file("pane.sh"),
               "stty -g >" + scratch.file("stty.before") + "\n" +
               "LANG=C.UTF-8 LC_ALL=C.UTF-8 " + glxidx_binary() + " " + args + "\n" +
               "echo $? >" + scratch.file("status") + "\n" +
               "stty -g >" + scratch.file("stty.after") + "\n" +
               "touch " + scratch.file("done") + "\n" +
               "exec sleep 600\n");
    started_ = tmux("new-session -d -x 80 -y 25 'bash --noprofile --norc " + scratch.file("pane.sh") + "'") == 0;
  }
  ~Pane() { tmux("kill-server"); }

  bool started() const { return started_; }
  int tmux(const std::string& command) const {
    return std::system(("tmux -L " + socket_ + " -f /dev/null " + command + " >/dev/null 2>&1").c_str());
  }
  std::vector<std::string> screen() const {
    const std::string text = output_of("tmux -L " + socket_ + " capture-pane -p -t 0 2>/dev/null");
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
      rows.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    rows.resize(25);
    return rows;
  }
  // Row (1-based) of the screen, as UTF-8 without trailing blanks.
  std::string row(int n) const { return screen()[static_cast<std::size_t>(n - 1)]; }

  template <typename Condition>
  bool wait_for(Condition condition) const {
    for (int i = 0; i < 600; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_until_done() const { return wait_for([&] { return file_exists(scratch_.file("done")); }); }
  int status() const { return std::atoi(read_file(scratch_.file("status")).c_str()); }
  bool terminal_restored() const { return read_file(scratch_.file("stty.before")) == read_file(scratch_.file("stty.after")); }
  bool cursor_visible() const {
    return output_of("tmux -L " + socket_ + " display-message -p -t 0 '#{cursor_flag}'") == "1\n";
  }

 private:
  const TempDir& scratch_;
  std::string socket_;
  bool started_ = false;
};

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    if (tmux_available()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "tmux is needed for the terminal tests";
    GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir;
  TempDir scratch;
};

const std::string kShadeLight = "\xE2\x96\x91";  // U+2591, CP437 0xB0
const std::string kRule = "\xE2\x94\x80";         // U+2500, CP437 0xC4

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Terminal, ScreenAfterARun) {
  write_file(dir.file("x.gld"), read_file(sample_library()));
  Pane pane(scratch, "-s " + dir.file("x"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_until_done());
  EXPECT_EQ(pane.status(), indexer::kExitOk);
  const auto rows = pane.screen();
  EXPECT_EQ(rows[1], std::string(25, ' ') + "GLDRNIDx for GLIDRAN v.99 \xC3\x9F" "2");
  EXPECT_EQ(rows[3], " " + repeated(kRule, 78));
  EXPECT_EQ(rows[4], std::string(14, ' ') + repeated(kShadeLight, 50));
  EXPECT_EQ(rows[5], std::string(32, ' ') + "Complete: 100%");
  EXPECT_EQ(rows[9].substr(0, 34), std::string(25, ' ') + "Summary: ");
  EXPECT_NE(rows[9].find(" messages indexed"), std::string::npos);
  EXPECT_TRUE(pane.terminal_restored());
  EXPECT_TRUE(pane.cursor_visible());
}

TEST_F(Terminal, DebugWindowScrolls) {
  write_file(dir.file("x.gld"), numbered_lines(20, "\r\n"));
  Pane pane(scratch, "-d 1 -s " + dir.file("x"));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_until_done());
  EXPECT_EQ(pane.status(), indexer::kExitOk);
  const auto rows = pane.screen();
  for (int line = 1; line <= 11; ++line) {
    EXPECT_EQ(rows[static_cast<std::size_t>(6 + line)], "    - message " + std::to_string(9 + line)) << "line " << line;
  }
  EXPECT_EQ(rows[18], "");
  EXPECT_EQ(rows[19], " " + repeated(kRule, 78));
  EXPECT_EQ(rows[21], std::string(27, ' ') + "Processing message #: 20");
  EXPECT_EQ(rows[22], std::string(25, ' ') + "Summary: 20 messages indexed");
  EXPECT_TRUE(pane.terminal_restored());
}

TEST_F(Terminal, EscapeStopsASlowRunWithAValidIndex) {
  const std::string data = numbered_lines(99) + numbered_lines(99) + numbered_lines(99);
  write_file(dir.file("x.gld"), data);
  Pane pane(scratch, "-d 2 -s " + dir.file("x"));  // 100 ms a message
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for([&] { return pane.row(22).find("Processing message #: ") != std::string::npos; }));
  pane.tmux("send-keys -t 0 Escape");
  ASSERT_TRUE(pane.wait_until_done());
  EXPECT_EQ(pane.status(), indexer::kExitOk);

  const std::string index = read_file(dir.file("x.glx"));
  ASSERT_GE(index.size(), 152u);
  const std::size_t numRecs = static_cast<unsigned char>(index[90]) | static_cast<unsigned char>(index[91]) << 8;
  EXPECT_GE(numRecs, 1u);
  EXPECT_LT(numRecs, 297u) << "ESC did not stop the run";
  std::vector<long> seen = line_starts(data);
  seen.resize(std::min(numRecs, seen.size()));
  EXPECT_EQ(index, expected_index(seen));
  EXPECT_EQ(pane.row(23), std::string(25, ' ') + "Summary: " + std::to_string(numRecs) + " messages indexed");
  EXPECT_TRUE(pane.terminal_restored());
  EXPECT_TRUE(pane.cursor_visible());
}

}  // namespace
}  // namespace indexer_test
