#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "host/pbhost/caller/carrier_lost.h"
#include "host/pbhost/caller/keys/keyboard.h"

namespace pbhost {
namespace {

// Typed keys handed out on request; records how long each read may block.
class FakeInput : public KeySource {
 public:
  std::optional<unsigned char> read_key(int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    if (typed.empty()) {
      if (end_when_drained) ended_ = true;
      return std::nullopt;
    }
    const unsigned char key = typed.front();
    typed.pop_front();
    return key;
  }
  bool ended() const override { return ended_; }

  std::deque<unsigned char> typed;
  bool end_when_drained = false;
  std::vector<int> timeouts;

 private:
  bool ended_ = false;
};

struct Rig {
  Rig(bool virtual_clock, std::vector<ScriptedKeys> keys, std::optional<std::int64_t> max_time = std::nullopt)
      : clock(virtual_clock),
        script(std::move(keys)),
        ring(bios),
        keyboard(clock, script, input, ring, max_time, [this] {
          ++waits;
          return std::exchange(drawn, false);
        }) {}

  HostClock clock;
  KeyScript script;
  FakeInput input;
  BiosData bios{};
  KeyboardRing ring;
  int waits = 0;
  bool drawn = false;  // the PEX drew since the last wait
  Keyboard keyboard;
};

TEST(HostKeyboard, VirtualIdlePollJumpsToTheNextScriptedKey) {
  Rig rig(true, {{5000, "q"}, {7000, "w"}});
  rig.input.end_when_drained = true;
  EXPECT_EQ(rig.keyboard.poll_key(), 0);  // returns at once
  EXPECT_EQ(rig.clock.now_ms(), 0);
  EXPECT_EQ(rig.waits, 0);
  EXPECT_EQ(rig.keyboard.poll_key(), 'q');
  EXPECT_EQ(rig.clock.now_ms(), 5000);
  EXPECT_EQ(rig.waits, 1);  // the screen was sent before waiting
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  EXPECT_EQ(rig.keyboard.poll_key(), 'w');
  EXPECT_EQ(rig.clock.now_ms(), 7000);
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  // Nothing scripted is left and input has ended: the caller is gone.
  EXPECT_THROW(rig.keyboard.poll_key(), CarrierLost);
  EXPECT_THROW(rig.keyboard.poll_key(), CarrierLost);
}

TEST(HostKeyboard, APauseBetweenEmptyPollsMeansNoIdleWait) {
  Rig rig(true, {{5000, "q"}});
  for (int step = 0; step < 10; ++step) {
    EXPECT_EQ(rig.keyboard.poll_key(), 0);
    rig.keyboard.pause(80);
  }
  EXPECT_EQ(rig.clock.now_ms(), 800);
  EXPECT_EQ(rig.waits, 0);
}

TEST(HostKeyboard, ScriptedKeysArriveDuringPausesOnTime) {
  Rig rig(true, {{100, "a"}, {250, "b"}});
  rig.keyboard.pause(99);
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  rig.keyboard.pause(1);
  EXPECT_EQ(rig.keyboard.poll_key(), 'a');
  rig.keyboard.pause(-5);  // a negative pause is no pause
  EXPECT_EQ(rig.clock.now_ms(), 100);
  rig.keyboard.pause(1000);
  EXPECT_EQ(rig.keyboard.poll_key(), 'b');
}

TEST(HostKeyboard, KeysThatDoNotFitWaitForRoomInOrder) {
  const std::string typed = "abcdefghijklmnopqrst";  // 20 keys, 15 fit
  Rig rig(true, {{0, typed}});
  rig.keyboard.pause(0);
  EXPECT_EQ(rig.ring.waiting().size(), 15u);
  std::string got;
  for (std::size_t i = 0; i < typed.size(); ++i) got += static_cast<char>(rig.keyboard.poll_key());
  EXPECT_EQ(got, typed);
  EXPECT_TRUE(rig.ring.empty());
}

TEST(HostKeyboard, MaxTimeEndsTheSessionOnceTheClockPassesIt) {
  Rig rig(true, {}, 1000);
  rig.keyboard.pause(1000);  // reaching it is fine
  EXPECT_THROW(rig.keyboard.pause(1), CarrierLost);
  EXPECT_THROW(rig.keyboard.poll_key(), CarrierLost);

  Rig jump(true, {{1500, "x"}}, 1000);
  EXPECT_EQ(jump.keyboard.poll_key(), 0);
  EXPECT_THROW(jump.keyboard.poll_key(), CarrierLost);  // the key would come too late
}

TEST(HostKeyboard, ATimeLimitEndsTheCallersTimeWhenReachedAndSaysSo) {
  Rig rig(true, {{500, "ab"}});
  rig.keyboard.set_time_limit(1000);
  rig.keyboard.pause(999);
  EXPECT_EQ(rig.keyboard.wait_key(), 0x1E61);
  EXPECT_FALSE(rig.keyboard.time_up());
  EXPECT_THROW(rig.keyboard.pause(1), CarrierLost);
  EXPECT_TRUE(rig.keyboard.time_up());
  EXPECT_THROW(rig.keyboard.wait_key(), CarrierLost) << "no key after the time is up";

  Rig lost(true, {}, 1000);
  lost.keyboard.set_time_limit(5000);
  EXPECT_THROW(lost.keyboard.pause(1001), CarrierLost);
  EXPECT_FALSE(lost.keyboard.time_up()) << "the line dropped before the time was up";

  // A real wait for a key ends when the time is up, not a slice later.
  Rig real(false, {});
  real.keyboard.set_time_limit(real.clock.now_ms() + 30);
  EXPECT_THROW(real.keyboard.wait_key(), CarrierLost);
  EXPECT_TRUE(real.keyboard.time_up());
  EXPECT_LE(*std::max_element(real.input.timeouts.begin(), real.input.timeouts.end()), 30);
}

TEST(HostKeyboard, TypedKeysGoIntoTheRingWithTheirScanCodes) {
  Rig rig(true, {});
  rig.input.typed = {'a', '\r'};
  EXPECT_EQ(rig.keyboard.wait_key(), 0x1E61);
  EXPECT_EQ(rig.keyboard.wait_key(), 0x1C0D);
}

// The longest a poll may block: what the input was asked to wait for.
int longest_wait(FakeInput& input) {
  const int longest = input.timeouts.empty() ? 0 : *std::max_element(input.timeouts.begin(), input.timeouts.end());
  input.timeouts.clear();
  return longest;
}

TEST(HostKeyboard, RealClockFirstEmptyPollNeverBlocksTheNextOneDoes) {
  Rig rig(false, {});
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  EXPECT_EQ(longest_wait(rig.input), 0);
  EXPECT_EQ(rig.waits, 0);
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  EXPECT_EQ(rig.waits, 1);
  EXPECT_EQ(longest_wait(rig.input), kQuietWaitMs);
}

// A poll that follows an empty one waits long only when the PEX did
// nothing in between; what is due sooner cuts the wait short. (The key
// and the time limit lie far enough ahead that a slow machine still
// polls before them.)
TEST(HostKeyboard, RealClockIdleWaitsFitWhatThePexAndTheHostHaveToDo) {
  const struct {
    const char* what;
    std::vector<ScriptedKeys> keys;
    std::optional<std::int64_t> max_time;
    bool drawn;
    int longest;
    bool exactly;  // or at most
  } cases[] = {
      {"polling again and again (an Enter prompt)", {}, std::nullopt, false, kQuietWaitMs, true},
      {"drawing between polls", {}, std::nullopt, true, kIdleWaitMs, true},
      {"a scripted key due sooner", {{kQuietWaitMs * 4 / 5, "x"}}, std::nullopt, false, kQuietWaitMs * 4 / 5, false},
      {"--max-time sooner", {}, kQuietWaitMs * 3 / 5, false, kQuietWaitMs * 3 / 5 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(false, c.keys, c.max_time);
    try {
      rig.keyboard.poll_key();
      rig.drawn = c.drawn;
      rig.keyboard.poll_key();
    } catch (const CarrierLost&) {
      // the time limit passed on a machine slower still: no wait was too long
    }
    const int longest = longest_wait(rig.input);
    if (c.exactly) {
      EXPECT_EQ(longest, c.longest);
    } else {
      EXPECT_LE(longest, c.longest);
    }
  }
}

TEST(HostKeyboard, APauseOrAKeyEndsTheIdleRun) {
  Rig rig(false, {});
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  rig.keyboard.pause(0);
  EXPECT_EQ(rig.keyboard.poll_key(), 0);  // the marquee's next step: no wait
  EXPECT_EQ(longest_wait(rig.input), 0);
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  EXPECT_EQ(longest_wait(rig.input), kQuietWaitMs);
  rig.input.typed = {'k'};
  EXPECT_EQ(rig.keyboard.poll_key(), 'k');
  EXPECT_EQ(rig.keyboard.poll_key(), 0);
  EXPECT_EQ(longest_wait(rig.input), 0);
}

TEST(HostKeyboard, RealClockEndOfInputIsALostCallerOnceNothingIsLeftToDeliver) {
  Rig rig(false, {{0, "z"}});
  rig.input.end_when_drained = true;
  EXPECT_EQ(rig.keyboard.poll_key(), 'z');
  EXPECT_THROW(rig.keyboard.poll_key(), CarrierLost);
}

TEST(HostKeyboard, ADroppedCallerEndsTheNextWait) {
  Rig rig(true, {{0, "abc"}});
  rig.keyboard.drop();
  EXPECT_THROW(rig.keyboard.poll_key(), CarrierLost);
  EXPECT_THROW(rig.keyboard.pause(1), CarrierLost);
  EXPECT_THROW(rig.keyboard.wait_key(), CarrierLost);
}

}  // namespace
}  // namespace pbhost
