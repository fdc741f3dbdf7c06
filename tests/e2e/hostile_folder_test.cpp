// The event folder and the host directory as a hostile or careless
// neighbour leaves them: links to private files, pipes, terminals and
// folders under event, hang-up and screen names. Nothing of a target may
// reach the caller, no mode outside the folder may change, and every run
// ends within its --max-time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

constexpr const char* kSecret = "SECRET-of-the-sysop-7f3a";

// A pseudo-terminal whose other end nobody writes: a read of it never ends.
class Pty {
 public:
  Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

// Outside the folders: what a planted link may point at.
struct Outside {
  explicit Outside(const Scratch& scratch) : dir(scratch / "private") {
    ::mkdir(dir.c_str(), 0700);
    write_file(secret, std::string(kSecret) + " and more of it, enough for a whole record");
    ::chmod(secret.c_str(), 0400);
    ::mkfifo(fifo.c_str(), 0600);
    ::mkdir(folder.c_str(), 0500);
  }
  std::string dir;
  std::string secret = dir + "/secret";
  std::string fifo = dir + "/fifo";
  std::string folder = dir + "/folder";
};

// Modes of everything a link may reach, as lstat gives them.
std::map<std::string, mode_t> modes(const std::vector<std::string>& paths) {
  std::map<std::string, mode_t> result;
  for (const auto& path : paths) {
    struct stat st {};
    result[path] = ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
  return result;
}

std::string screen_text(const ScrollerRun& run) {
  std::string text;
  for (const auto& row : run.screen) text += row + "\n";
  return text;
}

bool traced(const ScrollerRun& run, const std::string& what) {
  for (const auto& line : run.trace) {
    if (line.find(what) != std::string::npos) return true;
  }
  return false;
}

std::string row(const ScrollerRun& run, int n) {
  const std::string& text = run.screen.at(static_cast<std::size_t>(n - 1));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Time enough for the notice; a run that blocks is killed by run()'s own limit.
const std::vector<std::string> kBounded{"--max-time", "20000"};

TEST(E2eHostileFolder, EventEntriesThatAreNoFilesShowNothingOfTheirTargetAndHoldNothingUp) {
  struct Case {
    const char* what;
    std::function<void(const std::string& entry, const Outside& outside, const Pty& pty)> plant;
    bool removed;  // a link is taken away; anything else stays
  };
  const std::vector<Case> cases{
      {"link to a private file", [](auto& e, auto& o, auto&) { ::symlink(o.secret.c_str(), e.c_str()); }, true},
      {"link to a FIFO", [](auto& e, auto& o, auto&) { ::symlink(o.fifo.c_str(), e.c_str()); }, true},
      {"link to a terminal", [](auto& e, auto&, auto& p) { ::symlink(p.path().c_str(), e.c_str()); }, true},
      {"link to a folder", [](auto& e, auto& o, auto&) { ::symlink(o.folder.c_str(), e.c_str()); }, true},
      {"link to /proc/self/environ", [](auto& e, auto&, auto&) { ::symlink("/proc/self/environ", e.c_str()); }, true},
      {"dangling link", [](auto& e, auto& o, auto&) { ::symlink((o.dir + "/gone").c_str(), e.c_str()); }, true},
      {"FIFO", [](auto& e, auto&, auto&) { ::mkfifo(e.c_str(), 0666); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    const Outside outside(scratch);
    const Pty pty;
    ASSERT_FALSE(pty.path().empty()) << "no pseudo-terminal";
    const std::string entry = library.events + "/IN_MSG2.1";
    c.plant(entry, outside, pty);
    ASSERT_TRUE(present(entry));
    // The real event behind it must still be found in the same series.
    write_file(library.events + "/JOINED2.1", user_record("Real Caller"));
    const std::vector<std::string> reachable{outside.dir, outside.secret, outside.fifo, outside.folder, pty.path()};
    const auto before = modes(reachable);

    auto host_args = kBounded;
    host_args.insert(host_args.end(), {"--nodes", "2", "--drive", "G=" + library.events, "--keys", "0:\\r"});
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());

    ASSERT_FALSE(run.exit.timed_out) << "the scroller hung";
    EXPECT_EQ(run.exit.status, 0) << run.exit.err;
    EXPECT_EQ(row(run, 10), "     Real Caller has logged on to node 2.");
    EXPECT_EQ(row(run, 12), "") << "a message notice was shown";
    EXPECT_EQ(screen_text(run).find(kSecret), std::string::npos);
    EXPECT_FALSE(traced(run, kSecret));
    EXPECT_EQ(modes(reachable), before) << "a mode outside the folder changed";
    EXPECT_EQ(present(entry), !c.removed);
    EXPECT_TRUE(present(outside.secret) && present(outside.fifo) && present(outside.folder));
  }
}

TEST(E2eHostileFolder, ANameSwappedBetweenAFileAndAFifoNeverHoldsTheScrollerUp) {
  Scratch scratch;
  const Library library(scratch);
  const std::string name = library.events + "/JOINED2.1";
  const std::string file = scratch / "file", fifo = scratch / "fifo";
  std::atomic<bool> stop{false};
  // Swaps as fast as it can, so that some swaps fall between any look at
  // the name and the open.
  std::thread swapper([&] {
    while (!stop) {
      write_file(file, user_record("Swapped Caller"));
      ::rename(file.c_str(), name.c_str());
      ::mkfifo(fifo.c_str(), 0666);
      ::rename(fifo.c_str(), name.c_str());
    }
  });
  auto host_args = kBounded;
  host_args.insert(host_args.end(), {"--nodes", "2", "--drive", "G=" + library.events, "--keys", "0:\\r"});
  for (int attempt = 0; attempt < 40; ++attempt) {
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());
    if (run.exit.timed_out) {
      stop = true;
      swapper.join();
      FAIL() << "run " << attempt << " hung";
    }
    EXPECT_EQ(run.exit.status, 0) << run.exit.err;
    const std::string notice = row(run, 10);
    if (!notice.empty()) {
      EXPECT_EQ(notice, "     Swapped Caller has logged on to node 2.");
    }
  }
  stop = true;
  swapper.join();
}

TEST(E2eHostileFolder, HangUpAndScreenFilesAreTakenOnlyWhenTheyAreRegularFiles) {
  struct Case {
    const char* what;
    std::function<void(const std::string& host, const Outside& outside, const Pty& pty)> plant;
    bool hangs_up;
    std::string screen;  // text the caller sees on hanging up
  };
  auto hangup_file = [](const std::string& host) { write_file(host + "/HANGUP.NOW", ""); };
  auto goodbye = [](const std::string& host) { write_file(host + "/HANGUP.ASC", "Plain goodbye\r\n"); };
  const std::vector<Case> cases{
      {"hang-up file a link to a private file",
       [](auto& h, auto& o, auto&) { ::symlink(o.secret.c_str(), (h + "/HANGUP.NOW").c_str()); }, false, ""},
      {"hang-up file a FIFO", [](auto& h, auto&, auto&) { ::mkfifo((h + "/HANGUP.NOW").c_str(), 0666); }, false, ""},
      {"hang-up file a link to a terminal",
       [](auto& h, auto&, auto& p) { ::symlink(p.path().c_str(), (h + "/HANGUP.NOW").c_str()); }, false, ""},
      {"ANSI screen a link to a private file",
       [&](auto& h, auto& o, auto&) {
         hangup_file(h);
         goodbye(h);
         ::symlink(o.secret.c_str(), (h + "/HANGUP.ANS").c_str());
       },
       true, "Plain goodbye"},
      {"ANSI screen a FIFO",
       [&](auto& h, auto&, auto&) {
         hangup_file(h);
         goodbye(h);
         ::mkfifo((h + "/HANGUP.ANS").c_str(), 0666);
       },
       true, "Plain goodbye"},
      {"ANSI screen a link to a terminal",
       [&](auto& h, auto&, auto& p) {
         hangup_file(h);
         goodbye(h);
         ::symlink(p.path().c_str(), (h + "/HANGUP.ANS").c_str());
       },
       true, "Plain goodbye"},
      {"text screen of a gigabyte, nearly all of it a hole",
       [&](auto& h, auto&, auto&) {
         hangup_file(h);
         const std::string screen = h + "/HANGUP.ASC";
         write_file(screen, "Huge goodbye");
         ASSERT_EQ(::truncate(screen.c_str(), 1L << 30), 0);
       },
       true, "Huge goodbye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    const Outside outside(scratch);
    const Pty pty;
    ASSERT_FALSE(pty.path().empty()) << "no pseudo-terminal";
    const std::string host = scratch / "host";
    ::mkdir(host.c_str(), 0755);
    c.plant(host, outside, pty);
    const std::vector<std::string> reachable{outside.dir, outside.secret, outside.fifo, pty.path()};
    const auto before = modes(reachable);

    auto host_args = kBounded;
    host_args.insert(host_args.end(), {"--host-dir", host, "--drive", "G=" + library.events, "--keys", "3000:q"});
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());

    ASSERT_FALSE(run.exit.timed_out) << "the scroller hung";
    EXPECT_EQ(run.exit.status, 0) << run.exit.err;
    EXPECT_EQ(traced(run, "hang_up"), c.hangs_up);
    if (c.hangs_up) {
      EXPECT_FALSE(present(host + "/HANGUP.NOW")) << "the hang-up file stayed";
      EXPECT_NE(screen_text(run).find(c.screen), std::string::npos) << screen_text(run);
    } else {
      EXPECT_EQ(run.trace.back(), "ring 0071") << "the caller's key was not handed back";
    }
    EXPECT_EQ(screen_text(run).find(kSecret), std::string::npos);
    EXPECT_FALSE(traced(run, kSecret));
    EXPECT_EQ(modes(reachable), before) << "a mode outside the folder changed";
  }
}

}  // namespace
}  // namespace e2e
