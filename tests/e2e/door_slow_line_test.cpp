// A door's caller on a 2,400-baud line (240 bytes a second, a small receive
// buffer): the marquee keeps its pace in wall-clock time because frames
// merge, a key is acted on at once, and nothing queues up behind the caller.
// The bounds are hang guards; the figures go to the test's log.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "stand_in_bbs.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

constexpr int kBytesPerSecond = 240;
constexpr auto kSlot = std::chrono::milliseconds(100);
constexpr std::size_t kBytesPerSlot = kBytesPerSecond / 10;
constexpr int kReceiveBuffer = 1024;  // the kernel makes a little more of it
constexpr int kStepMs = 5;            // far more frames than the line carries

// The caller's end, read no faster than the line's speed; meanwhile it
// notes the most that the door's end of the socket held unsent.
class SlowCaller {
 public:
  SlowCaller(int fd, int door_fd) : fd_(fd), door_fd_(door_fd) {}

  // Reads at the line's pace for that long, or until text has arrived.
  void read_for(Clock::duration limit, std::string_view text = {}) {
    const auto give_up = Clock::now() + limit;
    while (Clock::now() < give_up && (text.empty() || received.find(text) == std::string::npos)) {
      const auto slot_end = Clock::now() + kSlot;
      std::size_t budget = kBytesPerSlot;
      while (budget > 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        char buffer[kBytesPerSlot];
        const ssize_t n = ::recv(fd_, buffer, budget, MSG_DONTWAIT);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        budget -= static_cast<std::size_t>(n);
      }
      int unsent = 0;
      if (::ioctl(door_fd_, SIOCOUTQ, &unsent) == 0) most_unsent = std::max(most_unsent, unsent);
      std::this_thread::sleep_until(slot_end);
    }
  }

  std::string received;
  int most_unsent = 0;

 private:
  int fd_;
  int door_fd_;
};

TEST(E2eDoorSlowLine, ACallerAt2400BaudSeesTheMarqueeOnTimeAndKeysActAtOnce) {
  Scratch scratch;
  const Library library(scratch);
  StandInBbs bbs(scratch, kReceiveBuffer);
  write_file(bbs.drop_file(), door32_text(door32_lines(bbs.line())));
  const std::string trace = scratch / "trace";
  const auto started = Clock::now();
  bbs.start_door({"--host-dir", scratch.str(), "--drive", "G=" + library.events, "--charset", "cp437", "--trace", trace,
                  built("glidran.pex"), "-s", library.base, "-i", library.ini, "-r", "1", "-d",
                  std::to_string(kStepMs)});

  SlowCaller caller(bbs.caller(), bbs.line());  // the BBS's end is the door's socket
  caller.read_for(std::chrono::seconds(10));
  ASSERT_NE(caller.received.find("Select an option"), std::string::npos) << "the menu never came";
  const std::size_t before_key = caller.received.size();
  const auto key_sent = Clock::now();
  bbs.caller_types("b");
  caller.read_for(std::chrono::seconds(30), "You chose Bulletins");
  const duration<double> answer = Clock::now() - key_sent;
  const std::size_t behind_key = caller.received.size() - before_key;
  ASSERT_NE(caller.received.find("You chose Bulletins"), std::string::npos) << "the key was never answered";
  bbs.caller_types("Q");
  const duration<double> session = Clock::now() - started;
  EXPECT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
  EXPECT_NE(bbs.hand_back().find("Back to your BBS"), std::string::npos);

  const auto lines = test_support::lines_of(read_file(trace));
  const auto steps = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line == "pause_ms " + std::to_string(kStepMs);
  });
  const double steps_per_second = static_cast<double>(steps) / session.count();
  std::printf(
      "2400-baud caller: %.0f marquee steps/s (%d nominal), %.0f bytes/s received, "
      "key answered after %.2f s with %zu bytes ahead of the answer, at most %d bytes unsent "
      "in the door's socket\n",
      steps_per_second, 1000 / kStepMs, static_cast<double>(caller.received.size()) / session.count(), answer.count(),
      behind_key, caller.most_unsent);
  // Output tied to the line would step at its pace: some 15 steps a second.
  EXPECT_GT(steps_per_second, 0.25 * 1000 / kStepMs) << "the marquee waited for the line";
  // A queue would hold some 10 s of frames (tens of KB) by the time of the key.
  EXPECT_LT(behind_key, 8u * 1024) << "the answer queued behind old frames";
}

}  // namespace
}  // namespace e2e
