// Races with other processes: peers writing node events while the scroller
// takes them, and the indexer rewriting the index while scrollers start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "e2e_support.h"

namespace e2e {
namespace {

// A forked process running body(); killed if it outlives the object.
class Child {
 public:
  explicit Child(const std::function<int()>& body) : pid_(::fork()) {
    if (pid_ == 0) ::_exit(body());
  }
  ~Child() {
    if (pid_ > 0 && !finished()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool finished() {
    if (!done_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    return done_;
  }
  bool wait(std::chrono::seconds limit) {
    return wait_until([&] { return finished(); }, limit);
  }
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_); }

 private:
  pid_t pid_;
  int status_ = 0;
  bool done_ = false;
};

constexpr int kEvents = 1000;
constexpr int kSenders = 8;
constexpr const char* kKindWords[] = {"IN_MSG", "JOINED", "LOGOFF"};

// Event n goes round the three kinds and the eight senders, so every name
// comes back while its last file may still be waiting.
struct Event {
  int kind;  // 0 message, 1 log-on, 2 log-off
  int sender;
};
Event planned(int n) { return {n % 3, 1 + (n / 3) % kSenders}; }

std::string label(int n) {
  char text[24];
  std::snprintf(text, sizeof text, "event %04d", n);
  return text;
}

// A polite peer: each record is written whole under a name of its own and
// then linked into place, waiting while the node has not taken the last one.
int write_events(const std::string& dir) {
  // A bound against a scroller that never takes the last notice, within the
  // test's own: each notice is one start of pbhost, slow under the sanitizers.
  const auto give_up = std::chrono::steady_clock::now() + 240s;
  for (int n = 0; n < kEvents; ++n) {
    const Event e = planned(n);
    const std::string name = dir + "/" + kKindWords[e.kind] + std::to_string(e.sender) + ".1";
    const std::string record =
        e.kind == 0 ? message_record("Caller of node " + std::to_string(e.sender), label(n)) : user_record(label(n));
    std::string temp = dir + "/.peer-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return 2;
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    if (::close(fd) != 0 || !written) return 3;
    while (::link(temp.c_str(), name.c_str()) != 0) {
      if (errno != EEXIST || std::chrono::steady_clock::now() > give_up) return 4;
      std::this_thread::sleep_for(100us);
    }
    ::unlink(temp.c_str());
  }
  return 0;
}

struct Notice {
  int event = -1;  // -1: the run showed none
  int kind = -1;
  int sender = -1;
};

Notice notice_on(const ScrollerRun& run) {
  static const std::regex message_from(R"( {5}You have a message from:  Caller of node (\d), on node (\d)\. *)");
  static const std::regex message_text(R"( {5}Message:  event (\d{4}) *)");
  static const std::regex user(R"( {5}event (\d{4}) has logged (on to|off of) node (\d)\. *)");
  Notice notice;
  std::smatch from, text, who;
  if (std::regex_match(run.screen[9], from, message_from) && std::regex_match(run.screen[11], text, message_text) &&
      from[1] == from[2]) {
    notice = {std::stoi(text[1]), 0, std::stoi(from[2])};
  } else if (std::regex_match(run.screen[9], who, user)) {
    notice = {std::stoi(who[1]), who[2] == "on to" ? 1 : 2, std::stoi(who[3])};
  }
  return notice;
}

TEST(E2eRace, AThousandEventsFromEightPeersAreEachShownOnceWithTheirOwnText) {
  Scratch scratch;
  const Library library(scratch);
  const std::vector<std::string> host_args{
      "--node", "1", "--nodes", std::to_string(kSenders), "--drive", "G=" + library.events, "--keys", "0:\\r"};
  Child writer([&] { return write_events(library.events); });
  ASSERT_TRUE(writer.started());

  std::map<int, int> times_shown;
  // A bound against hanging, not a speed goal: a sanitized build on a busy
  // machine takes about a minute.
  const auto give_up = std::chrono::steady_clock::now() + 300s;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up)
        << "only " << times_shown.size() << " of " << kEvents << " events were shown in time";
    // Only a run that starts after the last event was written may end the test.
    const bool all_written = writer.finished();
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());
    ASSERT_EQ(run.exit.status, 0) << run.exit.err;
    const Notice notice = notice_on(run);
    if (notice.event < 0) {
      ASSERT_EQ(run.screen[9].find_first_not_of(' '), std::string::npos)
          << "a notice not understood: " << run.screen[9];
      if (all_written) break;
      continue;
    }
    ASSERT_LT(notice.event, kEvents);
    const Event want = planned(notice.event);
    EXPECT_EQ(notice.kind, want.kind) << label(notice.event);
    EXPECT_EQ(notice.sender, want.sender) << label(notice.event);
    ++times_shown[notice.event];
  }
  EXPECT_EQ(writer.exit_code(), 0) << "the writer gave up";
  EXPECT_EQ(times_shown.size(), static_cast<std::size_t>(kEvents)) << "events were lost";
  for (const auto& [event, times] : times_shown) EXPECT_EQ(times, 1) << label(event) << " was shown more than once";
  EXPECT_EQ(entries(library.events), std::vector<std::string>{}) << "files were left behind";
}

TEST(E2eRace, ScrollersStartingWhileTheIndexIsRewrittenAlwaysFindAWholeIndex) {
  Scratch scratch;
  const Library library(scratch);
  const std::string stop = scratch / "stop";
  Child indexer([&] {
    while (!file_exists(stop)) {
      if (run({built("glxidx"), "-s", library.base}).status != 0) return 1;
    }
    return 0;
  });
  ASSERT_TRUE(indexer.started());

  auto pex_args = library.pex_args();
  pex_args.insert(pex_args.end(), {"-r", "43"});
  const std::string last_message = sample_message(43);
  for (int start = 0; start < 200; ++start) {
    const ScrollerRun run = run_scroller(scratch, {"--keys", "2000:q", "--drive", "G=" + library.events}, pex_args);
    ASSERT_EQ(run.exit.status, 0) << run.exit.err;
    ASSERT_EQ(run.trace.back(), "ring 0071") << "start " << start << " ended early:\n" << run.screen[1];
    // By 2000 ms the band has shown the message's first twenty characters.
    ASSERT_NE(run.screen[4].find(last_message.substr(0, 20)), std::string::npos) << "start " << start;
  }
  write_file(stop, "");
  ASSERT_TRUE(indexer.wait(30s));
  EXPECT_EQ(indexer.exit_code(), 0) << "the indexer failed while rewriting";
  for (const auto& name : scratch.entries()) EXPECT_NE(name.rfind(".glxidx-", 0), 0u) << "left behind: " << name;
}

}  // namespace
}  // namespace e2e
