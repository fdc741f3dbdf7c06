// pbhost on a real terminal: tmux with an 80x25 window on a private server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace {

using host_test::built;
using host_test::read_file;
using host_test::TempDir;

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Tmux {
 public:
  Tmux() : socket_("pbhost-test-" + std::to_string(::getpid())) {}
  ~Tmux() { command_output(tmux("kill-server") + " 2>/dev/null"); }

  static bool installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  void start(const std::string& shell_command) {
    command_output(tmux("new-session -d -x 80 -y 25 " + quoted(shell_command)));
  }
  std::string screen(bool with_colours = false) {
    return command_output(tmux(std::string("capture-pane -p -t 0") + (with_colours ? " -e" : "")));
  }
  void type(const std::string& keys) { command_output(tmux("send-keys -t 0 -l " + quoted(keys))); }

  // Waits until the screen shows text; a generous limit only keeps a broken run from hanging.
  bool wait_for(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux(const std::string& args) const { return "tmux -L " + socket_ + " -f /dev/null " + args; }
  std::string socket_;
};

TEST(PbhostTerminal, TheDemoMenuGetsTheKeyThatStopsTheScrollerAndTheTerminalIsRestored) {
  if (!Tmux::installed()) {
    if (std::getenv("CI") != nullptr) FAIL() << "tmux is needed for the terminal tests";
    GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir;
  Tmux tmux;
  tmux.start("stty -g > " + quoted(dir / "before") + "; LC_ALL=C.UTF-8 " + quoted(built("pbhost")) +
             " --menu --charset utf8 --host-dir " + quoted(dir.str()) + " " + quoted(built("host_fixture.pex")) +
             " color:0x1e goto:20,5 'print:Hello \\xfe' scroller:50; stty -g > " + quoted(dir / "after") +
             "; echo session over; sleep 60");
  ASSERT_TRUE(tmux.wait_for("Select an option")) << tmux.screen();
  ASSERT_TRUE(tmux.wait_for("Hello \u25A0")) << tmux.screen();
  // Yellow on blue, as the PEX set it.
  const std::string coloured = tmux.screen(true);
  const auto hello = coloured.find("Hello");
  ASSERT_NE(hello, std::string::npos);
  const auto row_start = coloured.rfind('\n', hello) + 1;
  const std::string before_hello = coloured.substr(row_start, hello - row_start);
  EXPECT_NE(before_hello.find("33m"), std::string::npos) << before_hello;
  EXPECT_NE(before_hello.find("44m"), std::string::npos) << before_hello;

  tmux.type("x");
  EXPECT_TRUE(tmux.wait_for("There is no option 'x' on this menu.")) << tmux.screen();
  tmux.type("Q");
  ASSERT_TRUE(tmux.wait_for("session over")) << tmux.screen();
  EXPECT_NE(tmux.screen().find("Goodbye"), std::string::npos);
  EXPECT_FALSE(read_file(dir / "before").empty());
  EXPECT_EQ(read_file(dir / "after"), read_file(dir / "before"));
}

}  // namespace
