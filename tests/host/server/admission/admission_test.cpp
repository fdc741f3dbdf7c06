// A connection logging on: a ticket bounded per address and in all, and a
// node only once the caller gives a name, over the line from the node.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/pbhost/server/admission/admission.h"
#include "host/pbhost/server/admission/claim_line.h"
#include "host/pbhost/server/admission/node_at_logon.h"

namespace pbhost {
namespace {

using namespace std::chrono_literals;

TEST(Admission, BoundsTicketsPerAddressAndInAllAndFreesThemOnRelease) {
  Admission admission;
  // Two tickets for one address and five in all.
  const AdmissionLimits limits{2, 5};
  Admission::Ticket a1 = 0, a2 = 0, a3 = 0, b = 0, c = 0, d = 0, e = 0;
  EXPECT_EQ(admission.admit("10.0.0.1", limits, a1), std::nullopt);
  EXPECT_EQ(admission.admit("10.0.0.1", limits, a2), std::nullopt);
  EXPECT_NE(a1, a2);
  EXPECT_EQ(admission.admit("10.0.0.1", limits, a3), AdmissionRefusal::AddressBusy);
  // The ticket is written only on success, so a caller may start it at 0 and take 0 to mean none.
  EXPECT_EQ(a3, 0u) << "a refusal gives no ticket";
  EXPECT_EQ(admission.admit("10.0.0.2", limits, b), std::nullopt) << "another address has its own share";
  EXPECT_EQ(admission.admit("10.0.0.3", limits, c), std::nullopt);
  EXPECT_EQ(admission.admit("10.0.0.4", limits, d), std::nullopt);
  // Two from the first address and one each from three others fill the pool.
  EXPECT_EQ(admission.held(), 5);
  // This address holds nothing yet, so only the total can be what refuses it.
  EXPECT_EQ(admission.admit("10.0.0.5", limits, e), AdmissionRefusal::PoolFull);

  // A hang-up before log-on (or the log-on itself) gives the ticket back, once.
  admission.release(a1);
  // The second release of a1 and the release of a number never given out must both do nothing. If
  // either counted, held() would fall below 4 and the pool would let in more than its limit.
  admission.release(a1);
  admission.release(12345);
  EXPECT_EQ(admission.held(), 4);
  EXPECT_EQ(admission.held_by("10.0.0.1"), 1);
  EXPECT_EQ(admission.admit("10.0.0.1", limits, a3), std::nullopt);
  // a1 is left out because it was given back above, and a3 now holds the ticket from the admission
  // just before.
  for (const auto ticket : {a2, a3, b, c, d}) admission.release(ticket);
  EXPECT_EQ(admission.held(), 0);
  EXPECT_EQ(admission.held_by("10.0.0.1"), 0);

  // Limits come with each admission: a reload of the settings reaches the next one.
  EXPECT_EQ(admission.admit("10.0.0.1", {1, 5}, a1), std::nullopt);
  // The address holds one ticket. A limit of 1 refuses the second, and a limit of 3 a line later
  // lets the same request in.
  EXPECT_EQ(admission.admit("10.0.0.1", {1, 5}, a2), AdmissionRefusal::AddressBusy);
  EXPECT_EQ(admission.admit("10.0.0.1", {3, 5}, a2), std::nullopt);
}

TEST(Admission, RefusalsSayWhatAndWhy) {
  EXPECT_EQ(metrics::refusal_word(admission_refusal_why(AdmissionRefusal::AddressBusy)), "logon-address-limit");
  EXPECT_EQ(metrics::refusal_word(admission_refusal_why(AdmissionRefusal::PoolFull)), "logon-pool-full");
  EXPECT_NE(admission_refusal_text(AdmissionRefusal::AddressBusy).find("your address"), std::string::npos);
  // The two texts must differ, so that a caller can tell their own limit from a full pool.
  EXPECT_NE(admission_refusal_text(AdmissionRefusal::PoolFull), admission_refusal_text(AdmissionRefusal::AddressBusy));
}

TEST(NodeAtLogOn, TakesTheNodeShownIfFreeElseTheLowestAndSaysBusyOnlyWhenNoneIs) {
  NodeTable table(4, 2, 3);  // this listener's nodes: 2 and 3 of a board of 4
  CallerHosts hosts(4);
  // The group is what calls are counted by, and the peer is that address with a port added.
  const auto ask = [](int shown, std::string group) { return LogOnAsk{shown, group, group + ":1", "telnet"}; };

  const NodeGrant first = take_node_at_logon(table, hosts, ask(3, "10.0.0.1"), 3, 100);
  ASSERT_EQ(first.node, 3) << "the node the log-on screen named";
  EXPECT_EQ(table.entry(3).state, NodeState::LoggingOn);
  EXPECT_EQ(hosts.calls_from("10.0.0.1"), 1) << "a call counts against its address from log-on";

  const NodeGrant second = take_node_at_logon(table, hosts, ask(3, "10.0.0.2"), 3, 100);
  EXPECT_EQ(second.node, 2) << "the node shown was taken meanwhile: the lowest free";

  // Nodes 3 and 2 went to the first two calls. Nodes 1 and 4 are free in the table but lie outside
  // this listener's range, so they are not offered.
  const NodeGrant third = take_node_at_logon(table, hosts, ask(2, "10.0.0.3"), 3, 100);
  EXPECT_EQ(third.node, std::nullopt);
  EXPECT_EQ(third.why, metrics::RefusalReason::Busy);
  // The 2 is the size of this listener's range, not the 4 nodes of the board.
  EXPECT_EQ(third.text, "All 2 nodes are busy: please call again later.");
  // A refused call must leave no count behind, or repeated tries would use up the address's share.
  EXPECT_EQ(hosts.calls_from("10.0.0.3"), 0);

  // A grant is noted in two places, the node in the table and the call in hosts, so giving it back
  // takes both calls.
  table.release(3);
  hosts.clear(3);
  // A node that may_take turns down (an earlier listener's process holds it) is passed over.
  const NodeGrant locked = take_node_at_logon(table, hosts, ask(3, "10.0.0.3"), 3, 100, [](int) { return false; });
  // Node 3 is free in the table, but the predicate turns every node down and node 2 is still
  // taken, so the answer is the same as for a full board.
  EXPECT_EQ(locked.why, metrics::RefusalReason::Busy);
  // Also shows that the attempt turned down above did not leave node 3 claimed.
  EXPECT_EQ(take_node_at_logon(table, hosts, ask(0, "10.0.0.3"), 3, 100).node, 3) << "none shown: the lowest free";
}

TEST(NodeAtLogOn, TheAddressLimitCountsCallersWhoLoggedOnOnly) {
  NodeTable table(4);
  CallerHosts hosts(4);
  ASSERT_TRUE(take_node_at_logon(table, hosts, {1, "10.0.0.1", "a", "telnet"}, 2, 100).node);
  ASSERT_TRUE(take_node_at_logon(table, hosts, {2, "10.0.0.1", "b", "telnet"}, 2, 100).node);
  // The peers differ but the group is the same, so this is the third call from one address against
  // a limit of 2. Nodes 3 and 4 are still free, which rules out Busy as the reason.
  const NodeGrant over = take_node_at_logon(table, hosts, {3, "10.0.0.1", "c", "telnet"}, 2, 100);
  EXPECT_EQ(over.node, std::nullopt);
  EXPECT_EQ(over.why, metrics::RefusalReason::AddressLimit);
  EXPECT_EQ(over.text, address_limit_text(2));
  EXPECT_EQ(table.entry(3).state, NodeState::Free) << "a refusal takes no node";
  // A proxy's caller it has not named is not counted.
  EXPECT_TRUE(take_node_at_logon(table, hosts, {3, "", "d", "telnet"}, 2, 100).node);
}

TEST(ClaimLine, CarriesTheAskAndTheNodeWithItsLock) {
  const auto line = make_claim_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(read_node_ask(line->listener_end), std::nullopt) << "nothing asked yet: the listener does not wait";

  char lock_path[] = "/tmp/claim-lock-XXXXXX";
  // The file loses its name at once but lives on as long as a descriptor to it is open, so nothing
  // is left in /tmp.
  const int lock = ::mkstemp(lock_path);
  ASSERT_GE(lock, 0);
  ::unlink(lock_path);
  // A flock lock belongs to the open file description, not to the process or the descriptor
  // number. Handing the descriptor over the line therefore hands over the lock with it.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  // ask_for_node blocks until it is answered, so the listener's side needs a thread of its own. It
  // polls up to 200 times at 5 ms, about a second, which ends before the 2 s the asker allows.
  std::thread listener([&] {
    for (int tries = 0; tries < 200; ++tries) {
      if (const auto ask = read_node_ask(line->listener_end)) {
        EXPECT_EQ(ask->shown, 2);
        EXPECT_EQ(ask->group, "2001:db8::");
        // The asker sends 300 characters and 127 arrive.
        EXPECT_EQ(ask->peer, std::string(127, 'p')) << "cut to the record, not spilled";
        EXPECT_EQ(ask->transport, "ssh");
        answer_node_ask(line->listener_end, {2, {}, lock});
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto answer = ask_for_node(line->node_end, {2, "2001:db8::", std::string(300, 'p'), "ssh"}, 2s);
  // Joined before the first ASSERT, because an ASSERT that fails returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  listener.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->node, 2);
  // The number may differ from the listener's, since a descriptor that is passed on is a new one
  // for the same open file. The listener's copy is closed next, so only this one keeps the lock.
  ASSERT_GE(answer->lock_fd, 0);
  ::close(lock);
  // The lock is the node's now: another open of the file cannot take it.
  const std::string held_by = "/proc/self/fd/" + std::to_string(answer->lock_fd);
  // Opening through /proc reaches the file although its name is gone, and makes a new open file
  // description. A dup() would share the lock and the check below would prove nothing.
  const int other = ::open(held_by.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  ::close(answer->lock_fd);

  // A refusal carries its text; a listener that never answers, or is gone, is no answer.
  answer_node_ask(line->listener_end, {0, "All 2 nodes are busy: please call again later.", -1});
  // The answer was put on the line before the question and waits there, so this exchange needs no
  // second thread.
  const auto refused = ask_for_node(line->node_end, {1, "g", "p", "telnet"}, 1s);
  ASSERT_TRUE(refused);
  // Node 0 stands for a refusal, as nodes are numbered from 1.
  EXPECT_EQ(refused->node, 0);
  EXPECT_EQ(refused->text, "All 2 nodes are busy: please call again later.");
  // Takes the ask just sent off the line.
  EXPECT_TRUE(read_node_ask(line->listener_end)) << "the ask was sent";
  // Nobody answers this one, so the call has to come back by itself when its 50 ms are over.
  EXPECT_EQ(ask_for_node(line->node_end, {1, "g", "p", "telnet"}, 50ms), std::nullopt);
  ::close(line->listener_end);
  EXPECT_EQ(ask_for_node(line->node_end, {1, "g", "p", "telnet"}, 1s), std::nullopt);
  ::close(line->node_end);
}

}  // namespace
}  // namespace pbhost
