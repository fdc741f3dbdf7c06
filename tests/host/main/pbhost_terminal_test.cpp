// pbhost on a real terminal: tmux with an 80x25 window on a private server.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "tests/support/terminal.h"

namespace {

using namespace host_test;
using test_support::Pane;
using test_support::Tmux;

// Runs pbhost's demo menu in a tmux pane, waits for text to appear, types keys and reads the
// window back. The order matters: each key is sent only after the previous screen has been seen,
// and the terminal is checked once the program has ended.
class PbhostTerminal : public test_support::TerminalTest {};

TEST_F(PbhostTerminal, TheDemoMenuGetsTheKeyThatStopsTheScrollerAndTheTerminalIsRestored) {
  TempDir dir;
  const Tmux tmux(dir.path());
  const Pane pane(tmux, "menu",
                  {built("pbhost"), "--menu", "--charset", "utf8", "--host-dir", dir.str(), built("host_fixture.pex"),
                   "color:0x1e", "goto:20,5", "print:Hello \\xfe", "scroller:50"});
  ASSERT_TRUE(tmux.wait_for("menu", "Select an option")) << tmux.text("menu");
  ASSERT_TRUE(tmux.wait_for("menu", "Hello \u25A0")) << tmux.text("menu");
  // Yellow on blue, as the PEX set it.
  const std::string coloured = tmux.coloured_text("menu");
  const auto hello = coloured.find("Hello");
  ASSERT_NE(hello, std::string::npos);
  // If Hello were on the first row, rfind would give npos and adding 1 would wrap to 0, the start
  // of the text.
  const auto row_start = coloured.rfind('\n', hello) + 1;
  const std::string before_hello = coloured.substr(row_start, hello - row_start);
  EXPECT_NE(before_hello.find("33m"), std::string::npos) << before_hello;
  EXPECT_NE(before_hello.find("44m"), std::string::npos) << before_hello;

  // An unknown key must leave the menu running, so that Q can still end it.
  tmux.type("menu", "x");
  EXPECT_TRUE(tmux.wait_for("menu", "There is no option 'x' on this menu.")) << tmux.text("menu");
  tmux.type("menu", "Q");
  ASSERT_TRUE(pane.wait_ended()) << tmux.text("menu");
  EXPECT_TRUE(tmux.shows("menu", "Goodbye")) << tmux.text("menu");
  pane.expect_terminal_restored();
}

}  // namespace
