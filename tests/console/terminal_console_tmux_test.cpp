// The console on a real terminal: a tmux pane of 80x25 runs console_demo.
// What the pane shows, its terminal mode before and after, and the cursor
// are checked for a key press and for the signals that end a program.
#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/terminal.h"

namespace {

using test_support::built;
using test_support::Pane;
using test_support::read_file;
using test_support::TempDir;
using test_support::Tmux;

class TmuxConsole : public test_support::TerminalTest {
 protected:
  // Starts the demo in its own session and waits until it has drawn its
  // screen and hidden the cursor.
  void start(const std::string& session) {
    const std::string drawn = dir_.file(session + ".drawn");
    // LANG alone names the character set.
    pane_.emplace(
        tmux_, session,
        std::vector<std::string>{"env", "LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE=", built("console_demo"), drawn});
    ASSERT_TRUE(test_support::wait_until([&] {
      return !read_file(drawn).empty() && tmux_.shows(session, "Press a key");
    })) << "the demo did not draw its screen: "
        << tmux_.text(session);
  }
  void wait_for_end() { ASSERT_TRUE(pane_->wait_ended()) << "the demo did not end: " << tmux_.text(pane_->session()); }

  TempDir dir_;
  const Tmux tmux_{dir_.path()};
  std::optional<Pane> pane_;
};

TEST_F(TmuxConsole, DrawsColouredTextAndEndsOnAKey) {
  start("key");
  if (HasFatalFailure()) return;
  const std::vector<std::string> lines = test_support::lines_of(tmux_.text("key"));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "  Yellow on blue");
  EXPECT_EQ(lines[3], "  Red Blue \u2593\u2591");
  EXPECT_EQ(lines[5], "  Press a key");

  const term::CellGrid cells = tmux_.cells("key");
  EXPECT_EQ(cells.at(3, 2), (term::Cell{'Y', 0x1E}));
  EXPECT_EQ(cells.at(3, 4), (term::Cell{'R', 0x04}));
  EXPECT_EQ(cells.at(7, 4), (term::Cell{'B', 0x01}));
  EXPECT_EQ(cells.at(12, 4), (term::Cell{0xB2, 0x01}));
  EXPECT_EQ(cells.at(3, 6), (term::Cell{'P', 0x07}));

  tmux_.key("key", "x");
  wait_for_end();
  if (HasFatalFailure()) return;
  EXPECT_EQ(pane_->exit_status(), 0);
  EXPECT_TRUE(tmux_.shows("key", "  Key 120")) << tmux_.text("key");
  pane_->expect_terminal_restored();
}

TEST_F(TmuxConsole, SignalsAndCtrlCLeaveTheTerminalAsItWas) {
  struct Case {
    const char* session;
    int signal;  // 0: type Ctrl-C instead
    int status;
  };
  // The console keeps the terminal's signal keys: Ctrl-C interrupts.
  const Case cases[] = {{"sigterm", SIGTERM, 143}, {"sigint", SIGINT, 130}, {"sighup", SIGHUP, 129}, {"ctrlc", 0, 130}};
  for (const Case& c : cases) {
    start(c.session);
    if (HasFatalFailure()) return;
    if (c.signal != 0) {
      const pid_t demo = pane_->pid();
      ASSERT_GT(demo, 1) << c.session;  // never kill(0) or kill(-1)
      ASSERT_EQ(::kill(demo, c.signal), 0) << c.session;
    } else {
      tmux_.key(c.session, "C-c");
    }
    wait_for_end();
    if (HasFatalFailure()) return;
    EXPECT_EQ(pane_->exit_status(), c.status) << c.session;
    pane_->expect_terminal_restored();
  }
}

// Without a terminal: the screen as plain text, no escape codes, and the
// end of input ends the key wait.
TEST(ConsoleDemoLog, StdoutToAFileGetsPlainText) {
  const test_support::Exit demo = test_support::run({built("console_demo")});
  ASSERT_EQ(demo.status, 0);
  EXPECT_EQ(demo.out, "\n  Yellow on blue\n\n  Red Blue \u2593\u2591\n\n  Press a key\n\n  Key 0\n");
  EXPECT_EQ(demo.out.find('\x1b'), std::string::npos);
}

}  // namespace
