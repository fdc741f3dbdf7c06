// The console on a real terminal: a tmux pane of 80x25 runs console_demo.
// What the pane shows, its terminal mode before and after, and the cursor
// are checked for a key press and for the signals that end a program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "term/ansi_screen.h"

namespace {

std::string run(const std::string& command) {
  std::string output;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) output.append(buffer, n);
    ::pclose(p);
  }
  return output;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_until(const std::function<bool()>& done) {
  // Generous: a loaded CI machine may be slow to start a pane.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string demo_path() {
  const char* bin = std::getenv("GLIDRAN_BIN");
  return std::string(bin ? bin : ".") + "/console_demo";
}

// A private tmux server on a socket of its own, gone with the object.
class Tmux {
 public:
  explicit Tmux(const std::string& socket) : prefix_("tmux -u -f /dev/null -S " + socket + " ") {}
  ~Tmux() { run(prefix_ + "kill-server 2>/dev/null"); }
  std::string operator()(const std::string& args) const { return run(prefix_ + args + " 2>&1"); }

 private:
  std::string prefix_;
};

class TmuxConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      if (std::getenv("CI")) FAIL() << "tmux is needed for the terminal tests";
      GTEST_SKIP() << "tmux not installed";
    }
    char dir[] = "/tmp/glidran-console-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    tmux_.emplace(dir_ + "/tmux.socket");
  }
  void TearDown() override {
    tmux_.reset();  // the server first: its socket is in the folder
    if (!dir_.empty()) run("rm -rf " + dir_);
  }

  // Starts the demo in its own session; the shell records the terminal
  // mode before and after it, and its exit status.
  void start(const std::string& session) {
    const std::string d = dir_ + "/" + session;
    run("mkdir -p " + d);
    // The trap keeps the shell alive after a Ctrl-C that ends the demo.
    const std::string script = "trap : INT; stty -g > " + d + "/before; LANG=C.UTF-8 LC_ALL= LC_CTYPE= " + demo_path() + " " + d +
                               "/pid; echo $? > " + d + "/rc; stty -g > " + d + "/after; exec sleep 600";
    (*tmux_)("new-session -d -s " + session + " -x 80 -y 25 '" + script + "'");
    ASSERT_TRUE(wait_until([&] { return !read_file(d + "/pid").empty() && capture(session).find("Press a key") != std::string::npos; }))
        << "the demo did not draw its screen: " << capture(session);
  }
  void wait_for_end(const std::string& session) {
    const std::string after = dir_ + "/" + session + "/after";
    ASSERT_TRUE(wait_until([&] { return read_file(after).find('\n') != std::string::npos; })) << "the demo did not end";
  }
  std::string file(const std::string& session, const std::string& name) { return read_file(dir_ + "/" + session + "/" + name); }
  pid_t pid(const std::string& session) { return static_cast<pid_t>(std::atoi(file(session, "pid").c_str())); }
  std::string capture(const std::string& session, const std::string& flags = "") {
    return (*tmux_)("capture-pane -p " + flags + " -t " + session);
  }
  void expect_terminal_restored(const std::string& session) {
    EXPECT_FALSE(file(session, "before").empty());
    EXPECT_EQ(file(session, "before"), file(session, "after")) << session;
    EXPECT_EQ((*tmux_)("display -p -t " + session + " '#{cursor_flag}'"), "1\n") << session << ": cursor hidden";
  }

  std::optional<Tmux> tmux_;
  std::string dir_;
};

TEST_F(TmuxConsole, DrawsColouredTextAndEndsOnAKey) {
  start("key");
  if (HasFatalFailure()) return;
  std::vector<std::string> lines;
  std::istringstream plain(capture("key"));
  for (std::string line; std::getline(plain, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "  Yellow on blue");
  EXPECT_EQ(lines[3], "  Red Blue \u2593\u2591");
  EXPECT_EQ(lines[5], "  Press a key");

  // The coloured capture, read back by our own terminal model.
  std::string coloured = capture("key", "-e");
  if (!coloured.empty() && coloured.back() == '\n') coloured.pop_back();  // 25 line ends would scroll
  for (std::size_t at = 0; (at = coloured.find('\n', at)) != std::string::npos; at += 2) coloured.insert(at, "\r");
  term::AnsiScreen screen(term::Charset::Utf8);
  screen.feed(coloured);
  EXPECT_EQ(screen.grid().at(3, 2), (term::Cell{'Y', 0x1E}));
  EXPECT_EQ(screen.grid().at(3, 4), (term::Cell{'R', 0x04}));
  EXPECT_EQ(screen.grid().at(7, 4), (term::Cell{'B', 0x01}));
  EXPECT_EQ(screen.grid().at(12, 4), (term::Cell{0xB2, 0x01}));
  EXPECT_EQ(screen.grid().at(3, 6), (term::Cell{'P', 0x07}));

  (*tmux_)("send-keys -t key x");
  wait_for_end("key");
  EXPECT_EQ(file("key", "rc"), "0\n");
  EXPECT_NE(capture("key").find("  Key 120"), std::string::npos) << capture("key");
  expect_terminal_restored("key");
}

TEST_F(TmuxConsole, SignalsAndCtrlCLeaveTheTerminalAsItWas) {
  struct Case {
    const char* session;
    int signal;  // 0: type Ctrl-C instead
    const char* rc;
  };
  // The console keeps the terminal's signal keys: Ctrl-C interrupts.
  const Case cases[] = {{"sigterm", SIGTERM, "143\n"}, {"sigint", SIGINT, "130\n"}, {"sighup", SIGHUP, "129\n"}, {"ctrlc", 0, "130\n"}};
  for (const Case& c : cases) {
    start(c.session);
    if (HasFatalFailure()) return;
    if (c.signal != 0) {
      const pid_t demo = pid(c.session);
      ASSERT_GT(demo, 1) << c.session;  // never kill(0) or kill(-1)
      ASSERT_EQ(::kill(demo, c.signal), 0) << c.session;
    } else {
      (*tmux_)(std::string("send-keys -t ") + c.session + " C-c");
    }
    wait_for_end(c.session);
    EXPECT_EQ(file(c.session, "rc"), c.rc) << c.session;
    expect_terminal_restored(c.session);
  }
}

// Without a terminal: the screen as plain text, no escape codes, and the
// end of input ends the key wait.
TEST(ConsoleDemoLog, StdoutToAFileGetsPlainText) {
  char dir[] = "/tmp/glidran-console-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string log = std::string(dir) + "/log";
  ASSERT_EQ(std::system((demo_path() + " < /dev/null > " + log).c_str()), 0);
  const std::string text = read_file(log);
  run(std::string("rm -rf ") + dir);
  EXPECT_EQ(text, "\n  Yellow on blue\n\n  Red Blue \u2593\u2591\n\n  Press a key\n\n  Key 0\n");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
