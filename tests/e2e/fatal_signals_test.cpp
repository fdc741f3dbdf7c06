// The signals that end a program at once (a sysop's Ctrl-\, abort(), the
// faults of a crashing program or PEX) still leave the terminal as it was
// and no temporary index behind; the program then dies of the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <memory>

#include "e2e_support.h"

namespace e2e {
namespace {

struct Signal {
  const char* session;
  int number;
  const char* name;
};
constexpr Signal kFatalSignals[] = {{"quit", SIGQUIT, "SIGQUIT"}, {"abrt", SIGABRT, "SIGABRT"},
                                    {"segv", SIGSEGV, "SIGSEGV"}, {"bus", SIGBUS, "SIGBUS"},
                                    {"fpe", SIGFPE, "SIGFPE"},    {"ill", SIGILL, "SIGILL"}};

class FatalSignal : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    // The tmux server, and so the programs in its panes, dump no core.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
  }
};

std::string numbered_lines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "message " + std::to_string(n) + "\r\n";
  return text;
}

bool has_temporary_file(const std::string& folder) {
  for (const auto& name : entries(folder)) {
    if (name.rfind(".glxidx-", 0) == 0) return true;
  }
  return false;
}

TEST_F(FatalSignal, DuringTheIndexersScanLeavesTheOldIndexTheTerminalAndNoTemporaryFile) {
  Scratch scratch;
  const Tmux tmux(scratch.path());
  std::vector<std::unique_ptr<Pane>> panes;
  for (const Signal& s : kFatalSignals) {
    const std::string lib = scratch / (std::string(s.session) + "-lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
    write_file(lib + "/x.gld", numbered_lines(20));
    ASSERT_EQ(run({built("glxidx"), "-s", lib + "/x"}).status, 0);
    write_file(lib + "/x.gld", numbered_lines(300));  // 30 s at the slow debug pace
    panes.push_back(std::make_unique<Pane>(tmux, s.session,
                                           std::vector<std::string>{built("glxidx"), "-d", "2", "-s", lib + "/x"}));
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_started());
    ASSERT_TRUE(tmux.wait_for(pane.session(), "Processing message #:")) << tmux.text(pane.session());
    EXPECT_TRUE(has_temporary_file(scratch / (pane.session() + "-lib")));
    ASSERT_EQ(::kill(pane.pid(), kFatalSignals[i].number), 0);
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
    EXPECT_EQ(pane.exit_status(), 128 + kFatalSignals[i].number);
    const std::string lib = scratch / (pane.session() + "-lib");
    EXPECT_EQ(entries(lib), (std::vector<std::string>{"x.gld", "x.glx"}));
    const std::string index = read_file(lib + "/x.glx");
    ASSERT_GE(index.size(), 92u);
    EXPECT_EQ(index[90], 20) << "the old index of 20 messages was replaced";
    pane.expect_terminal_restored();
  }
}

TEST_F(FatalSignal, DuringAMarqueePassRestoresTheTerminalAndIsNamedByTheHost) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  std::vector<std::unique_ptr<Pane>> panes;
  for (const Signal& s : kFatalSignals) {
    std::vector<std::string> argv{built("pbhost"),       "--charset",         "utf8",
                                  "--host-dir",          scratch.str(),       "--drive",
                                  "G=" + library.events, built("glidran.pex")};
    const auto pex_args = library.pex_args();
    argv.insert(argv.end(), pex_args.begin(), pex_args.end());
    argv.insert(argv.end(), {"-d", "20", "-f", "0x1e"});
    panes.push_back(std::make_unique<Pane>(tmux, s.session, argv));
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_started());
    // The band is on row 5: once it shows text the PEX is scrolling.
    ASSERT_TRUE(wait_until([&] {
      const auto rows = test_support::lines_of(tmux.text(pane.session()));
      return rows.size() >= 5 && rows[4].find_first_not_of(' ') != std::string::npos;
    })) << tmux.text(pane.session());
    ASSERT_EQ(::kill(pane.pid(), kFatalSignals[i].number), 0);
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = *panes[i];
    SCOPED_TRACE(pane.session());
    ASSERT_TRUE(pane.wait_ended()) << tmux.text(pane.session());
    EXPECT_EQ(pane.exit_status(), 128 + kFatalSignals[i].number);
    EXPECT_TRUE(tmux.shows(pane.session(), std::string("pbhost: ended by ") + kFatalSignals[i].name))
        << tmux.text(pane.session());
    pane.expect_terminal_restored();
  }
}

TEST_F(FatalSignal, APexThatCrashesLeavesTheTerminalRestoredAndTheSignalNamed) {
  Scratch scratch;
  const Tmux tmux(scratch.path());
  const char* kCrashes[] = {"null", "overflow"};
  std::vector<std::unique_ptr<Pane>> panes;
  for (const char* crash : kCrashes) {
    panes.push_back(std::make_unique<Pane>(
        tmux, crash,
        std::vector<std::string>{built("pbhost"), "--host-dir", scratch.str(), built("crash.pex"), crash}));
  }
  for (const auto& pane : panes) {
    SCOPED_TRACE(pane->session());
    ASSERT_TRUE(tmux.wait_for(pane->session(), "This module crashes at a key.")) << tmux.text(pane->session());
    tmux.type(pane->session(), "x");
  }
  for (const auto& pane : panes) {
    SCOPED_TRACE(pane->session());
    ASSERT_TRUE(pane->wait_ended()) << tmux.text(pane->session());
    EXPECT_EQ(pane->exit_status(), 128 + SIGSEGV);
    EXPECT_TRUE(tmux.shows(pane->session(), "pbhost: ended by SIGSEGV")) << tmux.text(pane->session());
    pane->expect_terminal_restored();
  }
}

}  // namespace
}  // namespace e2e
