// The node server's table of who is on which node, as the listener and
// the node processes use it (one process here: the mapping is the same).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <new>

#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/slot_sequence.h"

namespace pbhost {
namespace {

TEST(NodeTable, ClaimsTheLowestFreeNodeAndKnowsWhoIsOn) {
  NodeTable table(3);
  EXPECT_EQ(table.claim(100), 1);
  EXPECT_EQ(table.claim(100), 2);
  EXPECT_EQ(table.claim(100), 3);
  EXPECT_EQ(table.claim(100), std::nullopt);
  // A claimed node is taken but has no session until log_on.
  EXPECT_EQ(table.session_on(2), std::nullopt) << "logging on is not logged on";
  table.log_on(2, "Bob", 160);
  const auto bobs = table.session_on(2);
  ASSERT_TRUE(bobs);
  table.release(2);
  EXPECT_EQ(table.session_on(2), std::nullopt);
  // Nodes 1 and 3 are still claimed, so the one just released is the only one to be had.
  EXPECT_EQ(table.claim(200), 2);
  table.log_on(2, "Cy", 200);
  // The session number marks the call and not the node, so something meant for Bob cannot reach
  // Cy, who came after him.
  EXPECT_NE(table.session_on(2), bobs) << "another caller on the same node is another session";
  for (int outside : {0, 4, -1}) EXPECT_EQ(table.session_on(outside), std::nullopt);
  // A name longer than the slot is cut, not spilled.
  table.log_on(1, std::string(50, 'n'), 100);
  EXPECT_EQ(table.entry(1).user, std::string(kMaxLogonNameLength, 'n'));
}

TEST(NodeTable, AListenerClaimsOnlyItsOwnNodesAndSeesTheWholeBoard) {
  // A board of 6 nodes, of which this listener may claim 3 and 4.
  NodeTable table(6, 3, 4);
  // Node 3 is still held by a node of an earlier listener.
  EXPECT_EQ(table.claim(100, CallInfo{"ssh", "[::1]:4000"}, [](int node) { return node != 3; }), 4);
  // Node 3 is turned down by the predicate and node 4 went to the claim above. Nodes 5 and 6 are
  // free but out of range, so there is none to give.
  EXPECT_EQ(table.claim(100, {}, [](int node) { return node != 3; }), std::nullopt) << "nodes 5 and 6 are another's";
  EXPECT_EQ(table.entry(4).transport, "ssh");
  EXPECT_EQ(table.entry(4).address, "[::1]:4000");

  NodeEntry remote;
  remote.node = 6;
  remote.state = NodeState::Online;
  remote.user = "Dee";
  remote.session = 9;
  remote.machine = "beta";
  // Mirroring puts another listener's node into the table for looking up, although this listener
  // could not claim it.
  table.mirror(remote);
  EXPECT_EQ(table.session_on(6), 9u);
  EXPECT_EQ(table.entry(6).machine, "beta");
  // Node 4 counts as busy while it is still logging on. The list runs in node order, so Dee on
  // node 6 comes second.
  ASSERT_EQ(table.busy().size(), 2u);
  EXPECT_EQ(table.busy()[1].user, "Dee");
  // A caller who is leaving gets no more notices, and is still on the list.
  table.log_on(4, "Ann", 110);
  table.logging_off(4);
  EXPECT_EQ(table.session_on(4), std::nullopt);
  EXPECT_EQ(table.entry(4).user, "Ann");
  // A mirrored node is released in the same way as one of the listener's own.
  table.release(6);
  EXPECT_EQ(table.busy().size(), 1u);
}

TEST(NodeTable, ANodeProcessWritesItsSlotForEveryoneToSee) {
  // Made before the fork, so that parent and child work on the same mapping. What the child writes
  // would otherwise stay in its own copy of the memory.
  NodeTable table(2);
  ASSERT_EQ(table.claim(0), 1);
  const pid_t child = ::fork();
  // The child only writes, and leaves by _exit so that it does not go on to run the remaining
  // tests or the parent's exit handlers.
  if (child == 0) {
    table.log_on(1, "Ann", 60);
    table.set_terminal(1, "SYNCTERM", "cp437");
    table.key_pressed(1, 90);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // The parent waited for the child to end, so these reads cannot overtake its writes.
  EXPECT_EQ(table.entry(1).state, NodeState::Online);
  EXPECT_EQ(table.entry(1).user, "Ann");
  EXPECT_EQ(table.entry(1).terminal, "SYNCTERM");
  EXPECT_EQ(table.entry(1).charset, "cp437");
  EXPECT_EQ(table.entry(1).last_key, 90);
}

TEST(NodeTable, AWriterKilledHalfWayHoldsUpNoReaderAndTheNextWriteMendsIt) {
  // Shared and anonymous, so that the sequence as the dying child leaves it is what the parent
  // goes on to read.
  void* memory = ::mmap(nullptr, sizeof(SlotSequence), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* sequence = new (memory) SlotSequence;
  int in_write[2];
  ASSERT_EQ(::pipe(in_write), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The byte goes out from inside the write, and the child then sleeps there. Once the parent
    // has it, the write has surely begun and cannot finish, and the kill lands in the middle every
    // time.
    sequence->write([&] {
      [[maybe_unused]] const ssize_t said = ::write(in_write[1], "w", 1);
      ::pause();
    });
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  char byte = 0;
  ASSERT_EQ(::read(in_write[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(in_write[0]);
  ::close(in_write[1]);

  EXPECT_FALSE(sequence->read([] {})) << "a read gives up rather than wait on the dead writer";
  sequence->write([] {});
  EXPECT_TRUE(sequence->read([] {})) << "the next write leaves the slot whole";
  // A second write and read show that the mending lasts, and that the sequence did not come right
  // for one round only.
  sequence->write([] {});
  EXPECT_TRUE(sequence->read([] {}));
  ::munmap(memory, sizeof(SlotSequence));
}

TEST(NodeTable, TheNodeListSaysWhoIsWhereAndCutsALongOne) {
  NodeTable table(30);
  // Claims go from the lowest node up, so each number must match the loop. The ASSERT stops at the
  // first that does not.
  for (int n = 1; n <= 30; ++n) ASSERT_EQ(table.claim(0), n);
  table.log_on(2, "Ann", 0);
  // The list is made for the caller on node 2, at time 600. Ann logged on at 0, which gives the 10
  // minutes looked for below.
  const auto lines = node_list_lines(table, 2, 600);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], " 30 of 30 nodes in use.");
  // Node 1 is at index 2, so a node's line is found at its number plus one. Only the start of the
  // line is compared.
  EXPECT_EQ(lines[2].substr(0, 23), " Node 1    (logging on)");
  EXPECT_EQ(lines[3].substr(0, 20), " Node 2    Ann (you)");
  EXPECT_NE(lines[3].find("on for 10 min"), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace pbhost
