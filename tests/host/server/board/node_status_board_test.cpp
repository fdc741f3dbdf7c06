// Several listeners of one board sharing their nodes through the status
// folder: who may serve which nodes, what the others' files say, and the
// callers of nodes that ended without a word, announced once.
#include "host/pbhost/server/board/node_status_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

namespace pbhost {
namespace {

using test_support::TempDir;

// A listener pid that no process has (beyond the kernel's range).
constexpr pid_t kDeadPid = 4'999'999;

NodeEntry caller_on(int node, const std::string& user, std::uint32_t session) {
  NodeEntry entry;
  entry.node = node;
  entry.state = NodeState::Online;
  entry.user = user;
  entry.session = session;
  entry.since = std::time(nullptr);
  return entry;
}

// The file of node dated seconds ago, as an unrefreshed file would be.
void age(const std::string& folder, int node, std::time_t seconds) {
  const timespec when{std::time(nullptr) - seconds, 0};
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder + node_status_name(node)).c_str(), times, 0), 0);
}

class NodeStatusBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(make_node_status_folder(folder), ""); }

  TempDir dir;
  std::string folder = dir.str() + "/nodes/";
  NodeLocks locks{dir.str() + "/run", folder};
};

TEST_F(NodeStatusBoardTest, AListenerMayNotServeNodesALiveOneServes) {
  const NodeStatusWriter other_machine{folder, "beta", 1, 2, kDeadPid};
  ASSERT_EQ(other_machine.write(caller_on(2, "Ann", 1)), "");
  NodeTable table(4, 1, 2);
  NodeStatusBoard board({folder, "alpha", 1, 2, ::getpid()}, table, locks);
  EXPECT_EQ(board.check_range(std::time(nullptr)),
            "node 2 is served by the listener on machine beta, whose nodes 1-2 overlap nodes 1-2: "
            "give each listener nodes of its own");
  // A file not touched for 90 s is a machine gone; a listener of this
  // machine whose process is gone serves nothing either.
  age(folder, 2, 200);
  EXPECT_EQ(board.check_range(std::time(nullptr)), "");
  const NodeStatusWriter dead_here{folder, "alpha", 1, 1, kDeadPid};
  ASSERT_EQ(dead_here.write(caller_on(1, "Bob", 2)), "");
  EXPECT_EQ(board.check_range(std::time(nullptr)), "");
}

TEST_F(NodeStatusBoardTest, TheCallersOfAnEarlierListenersNodesAreAnnouncedOnceAndTheNodesWrittenFree) {
  const NodeStatusWriter earlier{folder, "alpha", 1, 2, kDeadPid};
  ASSERT_EQ(earlier.write(caller_on(1, "Ann", 5)), "");
  NodeTable table(2);
  NodeStatusBoard board({folder, "alpha", 1, 2, ::getpid()}, table, locks);
  const auto ended = board.take_over();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].user, "Ann");
  for (int node : {1, 2}) {
    const auto now = read_node_status(folder, node);
    ASSERT_TRUE(now) << node;
    EXPECT_EQ(now->entry.state, NodeState::Free);
  }
  EXPECT_TRUE(board.take_over().empty());  // told once
}

TEST_F(NodeStatusBoardTest, ANodeStillHeldByAnEarlierProcessIsShownUntilItEnds) {
  const NodeStatusWriter earlier{folder, "alpha", 1, 1, kDeadPid};
  ASSERT_EQ(earlier.write(caller_on(1, "Ann", 5)), "");
  const int held = locks.take(1);  // its node process lives on
  ASSERT_GE(held, 0);
  NodeTable table(1);
  NodeStatusBoard board({folder, "alpha", 1, 1, ::getpid()}, table, locks);
  EXPECT_TRUE(board.take_over().empty());
  EXPECT_EQ(table.entry(1).user, "Ann");
  EXPECT_TRUE(board.scan(std::time(nullptr)).empty());
  // It wrote its log-off before it ended: nothing to announce, the node is free.
  NodeEntry free;
  free.node = 1;
  ASSERT_EQ(earlier.write(free), "");
  ::close(held);
  EXPECT_TRUE(board.scan(std::time(nullptr)).empty());
  EXPECT_EQ(table.entry(1).state, NodeState::Free);
}

TEST_F(NodeStatusBoardTest, TheOtherListenersNodesAreMirroredAndAGoneMachinesCallersAnnounced) {
  const NodeStatusWriter beta{folder, "beta", 3, 4, kDeadPid};
  ASSERT_EQ(beta.write(caller_on(3, "Cy", 9)), "");
  ASSERT_EQ(beta.write(caller_on(4, "Di", 10)), "");
  NodeTable table(4, 1, 2);
  NodeStatusBoard board({folder, "alpha", 1, 2, ::getpid()}, table, locks);
  EXPECT_TRUE(board.scan(std::time(nullptr)).empty());
  EXPECT_EQ(table.entry(3).user, "Cy");
  EXPECT_EQ(table.entry(4).machine, "beta");

  // beta stops touching node 4's file: its caller is announced once, and
  // a second listener that looks too finds it taken.
  age(folder, 4, 200);
  NodeTable other_table(4, 1, 2);
  NodeStatusBoard other({folder, "gamma", 1, 2, ::getpid()}, other_table, locks);
  const auto now = std::time(nullptr);
  const auto ended = board.scan(now);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].user, "Di");
  EXPECT_EQ(table.entry(4).state, NodeState::Free);
  EXPECT_TRUE(other.scan(now).empty());
  EXPECT_EQ(table.entry(3).user, "Cy");

  // A file that goes frees its node.
  ::unlink((folder + node_status_name(3)).c_str());
  board.scan(std::time(nullptr));
  EXPECT_EQ(table.entry(3).state, NodeState::Free);
}

TEST_F(NodeStatusBoardTest, AListenerThatStopsTakesItsFilesAwayAndLeavesTheFolder) {
  NodeTable table(2);
  NodeStatusBoard board({folder, "alpha", 1, 2, ::getpid()}, table, locks);
  board.take_over();
  ::unlink((folder + node_status_name(2)).c_str());
  EXPECT_TRUE(board.refresh(std::time(nullptr)).empty());  // written anew where gone; nobody is back
  EXPECT_TRUE(read_node_status(folder, 2));
  board.withdraw();
  EXPECT_FALSE(read_node_status(folder, 1));
  EXPECT_FALSE(read_node_status(folder, 2));
  EXPECT_TRUE(std::filesystem::exists(folder));  // the next listener finds it: no racing mkdir
}

}  // namespace
}  // namespace pbhost
