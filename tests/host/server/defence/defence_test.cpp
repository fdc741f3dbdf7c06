// The node server's defences as units: the rate block, and the gate the
// listener asks at accept.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "host/pbhost/server/defence/call_gate.h"
#include "host/pbhost/server/defence/logon_failures.h"
#include "host/pbhost/server/defence/rate_block.h"
#include "test_support.h"
#include "tests/support/socket_address.h"

namespace pbhost {
namespace {

using namespace std::chrono_literals;

using test_support::socket_address;

// Time is passed in with each call, so the blocks of ten minutes run out here without any
// sleeping. The rate blocks below are separate objects and share nothing but t0.
TEST(RateBlock, BlocksAGroupThatCallsTooOftenForAFixedTime) {
  RateBlock rate(RateLimits{5, 30s, 600s});
  const auto t0 = RateBlock::Clock::time_point{} + 1000h;
  using V = RateBlock::Verdict;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rate.on_connect("a", t0 + i * 1s), V::Allowed) << i;
  EXPECT_EQ(rate.on_connect("b", t0 + 5s), V::Allowed) << "another group counts for itself";
  // The calls of "a" at 0 to 4 s still lie inside the 30 s window, so this sixth one goes over the
  // limit of 5. The block runs from here: 6 + 600 = 606 s.
  EXPECT_EQ(rate.on_connect("a", t0 + 6s), V::BlockStarts);
  EXPECT_EQ(rate.on_connect("a", t0 + 7s), V::Blocked);
  EXPECT_EQ(rate.blocked(), 1u);
  EXPECT_EQ(rate.next_end(), t0 + 606s);
  // Trying during the block does not lengthen it.
  EXPECT_EQ(rate.on_connect("a", t0 + 605s), V::Blocked);
  EXPECT_TRUE(rate.expire(t0 + 605s).empty());
  // The end itself counts as over: at 605 s nothing is returned, at 606 s the group is handed back
  // by name and its block is gone.
  EXPECT_EQ(rate.expire(t0 + 606s), std::vector<std::string>{"a"});
  EXPECT_EQ(rate.next_end(), std::nullopt);
  EXPECT_EQ(rate.on_connect("a", t0 + 607s), V::Allowed) << "a group starts afresh after its block";

  // Calls spread wider than the window never add up to a block.
  RateBlock slow(RateLimits{2, 10s, 60s});
  // The limit is 2 and the calls come 5 s apart, so by t0 + 10s the one at t0 must no longer
  // count, or the third call would start a block.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(slow.on_connect("c", t0 + i * 5s), V::Allowed) << i;
  EXPECT_LE(slow.tracked(), 1u);

  // Shares of a call (a browser's connections) add up to calls.
  RateBlock shared(RateLimits{2, 30s, 60s});
  // The third argument is the weight in shares. Two calls' worth of single shares just fits the
  // limit of 2, and one share more tips it over.
  for (int i = 0; i < 2 * RateBlock::kSharesPerCall; ++i) EXPECT_EQ(shared.on_connect("e", t0, 1), V::Allowed) << i;
  EXPECT_EQ(shared.on_connect("e", t0, 1), V::BlockStarts);

  // A limit of 0 turns the blocking off instead of refusing everybody.
  RateBlock off(RateLimits{0, 30s, 600s});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(off.on_connect("d", t0), V::Allowed);

  // Limits read again, even none at all, leave a block under way to its end.
  RateBlock reloaded(RateLimits{1, 30s, 600s});
  EXPECT_EQ(reloaded.on_connect("f", t0), V::Allowed);
  EXPECT_EQ(reloaded.on_connect("f", t0), V::BlockStarts);
  // The new limit of 0 lets "g" in at once, while "f" stays blocked until t0 + 600s, the end fixed
  // when its block began.
  reloaded.set_limits(RateLimits{0, 30s, 600s});
  EXPECT_EQ(reloaded.on_connect("f", t0 + 1s), V::Blocked);
  EXPECT_EQ(reloaded.on_connect("g", t0 + 1s), V::Allowed);
  EXPECT_EQ(reloaded.expire(t0 + 600s), std::vector<std::string>{"f"});
  EXPECT_EQ(reloaded.on_connect("f", t0 + 600s), V::Allowed);
}

class CallGateTest : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  ServerSettings options;

  // Gives the log's word for a refusal, or "served" when the gate returns none. With a rate limit
  // set, asking is itself a call that counts, so the number and order of these questions matter in
  // the tests below.
  static std::string why(CallGate& gate, const std::string& address) {
    const auto refusal = gate.check(socket_address(address));
    return refusal ? std::string(metrics::refusal_word(refusal->why)) : "served";
  }
};

TEST_F(CallGateTest, DeniesAndAllowsByRangeWithAllowWinning) {
  // With the rate limit off, repeated questions from one address test the ranges alone.
  options.rate_connects = 0;
  options.deny = {"192.0.2.0/24", "2001:db8::/32"};
  CallGate deny_only(options);
  ASSERT_EQ(deny_only.error(), "");
  EXPECT_EQ(why(deny_only, "192.0.2.9"), "denied");
  EXPECT_EQ(why(deny_only, "::ffff:192.0.2.9"), "denied");
  EXPECT_EQ(why(deny_only, "2001:db8:5::1"), "denied");
  EXPECT_EQ(why(deny_only, "198.51.100.1"), "served");
  EXPECT_EQ(why(deny_only, "2001:db9::1"), "served");

  options.allow = {"192.0.2.128/25", "::1"};
  CallGate with_allow(options);
  EXPECT_EQ(why(with_allow, "192.0.2.200"), "served") << "allowed inside a denied range";
  EXPECT_EQ(why(with_allow, "192.0.2.9"), "denied");
  EXPECT_EQ(why(with_allow, "::1"), "served");
  EXPECT_EQ(why(with_allow, "198.51.100.1"), "denied") << "with --allow, only what it names is served";
}

TEST_F(CallGateTest, RateBlocksAnIpv6Slash64AsOneAddress) {
  options.rate_connects = 2;
  CallGate gate(options);
  EXPECT_EQ(why(gate, "2001:db8:1:2::1"), "served");
  EXPECT_EQ(why(gate, "2001:db8:1:2::2"), "served");
  // The third call from 2001:db8:1:2::/64 against a limit of 2. The gate is asked directly because
  // the caller's text is checked as well as the reason.
  const auto refusal = gate.check(socket_address("2001:db8:1:2:ffff::9"));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->why, metrics::RefusalReason::RateBlock);
  EXPECT_EQ(refusal->text, "Too many calls from your address: please call again in 10 minutes.");
  EXPECT_EQ(why(gate, "2001:db8:1:3::1"), "served") << "the next /64 is someone else";
  EXPECT_EQ(why(gate, "192.0.2.1"), "served");
  EXPECT_EQ(why(gate, "::ffff:192.0.2.1"), "served");
  EXPECT_EQ(why(gate, "192.0.2.1"), "rate-block") << "a mapped address counts as its IPv4 address";
  EXPECT_EQ(gate.blocked_groups(), 2u);
  // A web connection weighs one share, so the limit of 2 calls allows 2 * kSharesPerCall of them
  // before the next is refused.
  for (int i = 0; i < 2 * RateBlock::kSharesPerCall; ++i) {
    EXPECT_EQ(gate.check(socket_address("198.51.100.7"), Transport::Web), std::nullopt)
        << "a browser's page, files and call";
  }
  EXPECT_TRUE(gate.check(socket_address("198.51.100.7"), Transport::Web));
  EXPECT_GT(gate.timeout_ms(), 0);
}

TEST_F(CallGateTest, LogsABlockWhenItStartsAndWhenItEnds) {
  options.rate_connects = 1;
  options.rate_block_minutes = 3;
  auto now = CallGate::Clock::time_point{} + 1000h;
  // The gate reads the time through this lambda, which holds now by reference, so adding to now
  // moves the gate's clock.
  CallGate gate(options, [&] { return now; });
  EXPECT_EQ(gate.timeout_ms(), -1) << "no tick wanted without a block";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(why(gate, "203.0.113.9"), "served");
  EXPECT_EQ(why(gate, "203.0.113.9"), "rate-block");
  // One second of the 180 is left: the caller's text rounds it up to a whole minute, while the
  // timeout gives the exact 1000 ms.
  now += 179s;
  const auto refusal = gate.check(socket_address("203.0.113.9"));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "Too many calls from your address: please call again in 1 minute.");
  EXPECT_EQ(gate.timeout_ms(), 1000);
  // A tick before the end must not write the block-end line; the check below that it appears just
  // once would catch it.
  gate.on_tick();
  now += 1s;
  EXPECT_EQ(gate.timeout_ms(), 0);
  gate.on_tick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" block-start peer=203.0.113.9 duration=180s why=more-than-1-calls-in-30s\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" block-end peer=203.0.113.9\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("block-end"), log.rfind("block-end")) << log;
  EXPECT_EQ(gate.blocked_groups(), 0u);
  EXPECT_EQ(why(gate, "203.0.113.9"), "served");
}

TEST_F(CallGateTest, ReloadReadsTheDenyFileAgainAndKeepsTheOldListWhenTheNewOneIsBad) {
  options.rate_connects = 0;
  options.deny_file = dir.file("deny");
  {
    // The file does not exist yet. The constructor still finishes and reports the trouble through
    // error(), which the owner has to look at.
    CallGate unreadable(options);
    EXPECT_NE(unreadable.error().find("cannot read " + options.deny_file), std::string::npos) << unreadable.error();
  }
  test_support::write_file(dir / "deny", "192.0.2.0/24\n");
  CallGate gate(options);
  ASSERT_EQ(gate.error(), "");
  EXPECT_EQ(why(gate, "192.0.2.1"), "denied");
  EXPECT_EQ(why(gate, "198.51.100.1"), "served");

  test_support::write_file(dir / "deny", "198.51.100.0/24\n");
  EXPECT_EQ(gate.reload(options), "");
  EXPECT_EQ(why(gate, "192.0.2.1"), "served");
  EXPECT_EQ(why(gate, "198.51.100.1"), "denied");

  test_support::write_file(dir / "deny", "203.0.113.0/24\n203.0.113.0/99\n");
  EXPECT_NE(gate.reload(options).find("line 2"), std::string::npos);
  EXPECT_EQ(why(gate, "198.51.100.1"), "denied") << "a bad file keeps the list as it was";
  EXPECT_EQ(why(gate, "203.0.113.1"), "served");

  ServerSettings bad_range = options;
  bad_range.deny = {"10.0.0.1/8"};
  EXPECT_NE(gate.reload(bad_range).find("--deny \"10.0.0.1/8\" has bits set"), std::string::npos);
}

// A guesser's calls: each failed log-on is one more call toward the block,
// counted in the node process and taken by the listener at the reap.
TEST_F(CallGateTest, FailedLogOnsOfANodesCallCountTowardItsAddressBlock) {
  // Made before the fork, so that what the child adds can be taken in this process.
  LogonFailures failures(2);
  const pid_t node = ::fork();
  if (node == 0) {
    for (int i = 0; i < 3; ++i) failures.add(2, "203.0.113.9");
    failures.add(3, "203.0.113.9");  // no such node: nothing
    ::_exit(0);
  }
  ASSERT_GT(node, 0);
  ::waitpid(node, nullptr, 0);
  EXPECT_FALSE(failures.take(1));
  const auto taken = failures.take(2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->group, "203.0.113.9");
  EXPECT_EQ(taken->failures, 3);
  EXPECT_FALSE(failures.take(2)) << "taken once";

  options.rate_connects = 5;
  CallGate gate(options);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(why(gate, "203.0.113.9"), "served");
  gate.count_failed_logons(taken->group, taken->failures);
  // One call, three failures and this call make 5, which is still within the limit. The next three
  // failures bring it to 8 and start the block without a new call.
  EXPECT_EQ(why(gate, "203.0.113.9"), "served") << "five calls' worth so far";
  gate.count_failed_logons(taken->group, taken->failures);
  gate.count_failed_logons("", 3);  // a proxied caller whose address never came
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(why(gate, "203.0.113.9"), "rate-block");
  EXPECT_EQ(why(gate, "203.0.113.10"), "served");
  EXPECT_EQ(gate.blocked_groups(), 1u);
  EXPECT_NE(log.find(" block-start peer=203.0.113.9 duration=600s why=failed-logons\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("block-start"), log.rfind("block-start")) << log;
}

}  // namespace
}  // namespace pbhost
