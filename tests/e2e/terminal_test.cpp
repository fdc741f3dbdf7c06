// The caller's terminal survives every way a program can be ended: the
// signals a shell or a BBS line sends, and the caller's input running dry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "e2e_support.h"

namespace e2e {
namespace {

class E2eTerminal : public TerminalTest {};

struct Signal {
  const char* session;
  int number;
};
constexpr Signal kSignals[] = {{"int", SIGINT}, {"term", SIGTERM}, {"hup", SIGHUP}};

std::string numbered_lines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "message " + std::to_string(n) + "\r\n";
  return text;
}

TEST_F(E2eTerminal, ASignalDuringTheIndexersScanKeepsTheOldIndexAndTheTerminal) {
  Scratch scratch;
  const Tmux tmux(scratch.path());
  std::vector<std::unique_ptr<Pane>> panes;
  for (const Signal& s : kSignals) {
    const std::string base = scratch / (std::string(s.session) + "-lib");
    write_file(base + ".gld", numbered_lines(20));
    ASSERT_EQ(run({built("glxidx"), "-s", base}).status, 0);
    write_file(base + ".gld", numbered_lines(300));  // 30 s at the slow debug pace
    panes.push_back(
        std::make_unique<Pane>(tmux, s.session, std::vector<std::string>{built("glxidx"), "-d", "2", "-s", base}));
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_started());
    ASSERT_TRUE(tmux.wait_for(pane.session(), "Processing message #:")) << tmux.text(pane.session());
    ASSERT_EQ(::kill(pane.pid(), kSignals[i].number), 0);
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
    EXPECT_EQ(pane.exit_status(), 128 + kSignals[i].number);
    EXPECT_TRUE(tmux.shows(pane.session(), "Stopped by a signal: the old index is kept.")) << tmux.text(pane.session());
    const std::string index = read_file(scratch / (std::string(kSignals[i].session) + "-lib.glx"));
    ASSERT_GE(index.size(), 92u);
    EXPECT_EQ(index[90], 20) << "the old index of 20 messages was replaced";
    pane.expect_terminal_restored();
  }
}

std::vector<std::string> scroller(const Library& library, const Scratch& scratch) {
  std::vector<std::string> argv{built("pbhost"),       "--charset",         "utf8",
                                "--host-dir",          scratch.str(),       "--drive",
                                "G=" + library.events, built("glidran.pex")};
  const auto pex_args = library.pex_args();
  argv.insert(argv.end(), pex_args.begin(), pex_args.end());
  argv.insert(argv.end(), {"-d", "20"});
  return argv;
}

bool band_shows_text(const Tmux& tmux, const std::string& session) {
  const std::string text = tmux.text(session);
  std::size_t row_start = 0;
  for (int row = 1; row < 5; ++row) row_start = text.find('\n', row_start) + 1;
  return text.find_first_not_of(" \n", row_start) < text.find('\n', row_start);
}

// The shell's first words after the run start a line of their own, right
// below the last one that holds the program's text.
bool marker_right_below_the_screen(const std::string& pane_text) {
  const auto lines = test_support::lines_of(pane_text);
  std::size_t marker = 0;
  while (marker < lines.size() && lines[marker].find(Pane::kMarker) == std::string::npos) ++marker;
  return marker > 0 && marker < lines.size() && lines[marker] == Pane::kMarker &&
         lines[marker - 1].find_first_not_of(' ') != std::string::npos;
}

TEST_F(E2eTerminal, ASignalDuringAMarqueePassEndsTheSessionAndRestoresTheTerminal) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  std::vector<std::unique_ptr<Pane>> panes;
  for (const Signal& s : kSignals) panes.push_back(std::make_unique<Pane>(tmux, s.session, scroller(library, scratch)));
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_started());
    ASSERT_TRUE(wait_until([&] { return band_shows_text(tmux, pane.session()); })) << tmux.text(pane.session());
    ASSERT_EQ(::kill(pane.pid(), kSignals[i].number), 0);
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
    const int signo = kSignals[i].number;
    EXPECT_EQ(pane.exit_status(), signo == SIGHUP ? 0 : 128 + signo) << "SIGHUP is the caller's line dropping";
    EXPECT_TRUE(marker_right_below_the_screen(tmux.text(pane.session()))) << tmux.text(pane.session());
    pane.expect_terminal_restored();
  }
}

// The caller's keys come from a pipe while the screen is the terminal;
// closing the pipe is the caller going away.
TEST_F(E2eTerminal, TheCallersInputEndingEndsTheSessionAndLeavesTheTerminalClean) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  const std::string keys = scratch / "keys";
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  auto argv = scroller(library, scratch);
  argv.insert(argv.begin() + 1, "--menu");
  const Pane pane(tmux, "caller", argv, keys);

  int typist = -1;
  ASSERT_TRUE(wait_until([&] { return (typist = ::open(keys.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
      << std::strerror(errno);
  ASSERT_TRUE(tmux.wait_for("caller", "Select an option")) << tmux.text("caller");
  ASSERT_EQ(::write(typist, "x", 1), 1);
  EXPECT_TRUE(tmux.wait_for("caller", "There is no option 'x' on this menu.")) << tmux.text("caller");
  ASSERT_TRUE(wait_until([&] { return band_shows_text(tmux, "caller"); })) << tmux.text("caller");
  ::close(typist);

  ASSERT_TRUE(pane.wait_ended()) << tmux.text("caller");
  EXPECT_EQ(pane.exit_status(), 0);
  pane.expect_terminal_restored();
}

}  // namespace
}  // namespace e2e
