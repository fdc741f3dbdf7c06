// The shared node table's files: what a listener writes, another reads back;
// what anyone else leaves there counts as a free node, whatever it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "host/pbhost/server/board/node_status_file.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

// The times and the process ids all differ from one another, so a reader that mixes up two fields
// is caught.
NodeEntry bob_on_node_12() {
  NodeEntry e;
  e.node = 12;
  e.state = NodeState::Online;
  e.user = "Bob\nSmith";  // a line end must not end the value early
  e.since = 1'700'000'000;
  e.session = 7;
  e.transport = "ssh";
  e.address = "[::1]:4022";
  e.terminal = "xterm-256color";
  e.charset = "utf8";
  e.last_key = 1'700'000'060;
  e.pid = 4711;
  return e;
}

TEST(NodeStatusFile, WhatOneListenerWritesAnotherReadsBack) {
  TempDir dir;
  // Node 12 lies inside the range 9 to 16, and 4700 is the listener's pid, as against 4711 for the
  // node's own process.
  const NodeStatusWriter writer{dir.str() + "/", "beta", 9, 16, 4700};
  ASSERT_EQ(writer.write(bob_on_node_12()), "");
  // The folder is compared whole, so anything left over from the writing would show up here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"node12"}) << "no temporary file left";
  struct stat st {};
  ASSERT_EQ(::stat((dir / "node12").c_str(), &st), 0);
  // Listeners that share the board through their group need to read and write the file, and others
  // get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  const auto read = read_node_status(dir.str() + "/", 12);
  ASSERT_TRUE(read);
  const NodeEntry& e = read->entry;
  EXPECT_EQ(e.state, NodeState::Online);
  // The line end became a dot. Left as it was, "Smith" would have begun a line of its own in a
  // file made of lines.
  EXPECT_EQ(e.user, "Bob.Smith");
  EXPECT_EQ(e.since, 1'700'000'000);
  EXPECT_EQ(e.session, 7u);
  EXPECT_EQ(e.transport, "ssh");
  EXPECT_EQ(e.address, "[::1]:4022");
  EXPECT_EQ(e.terminal, "xterm-256color");
  EXPECT_EQ(e.charset, "utf8");
  EXPECT_EQ(e.pid, 4711);
  // The entry named no machine, so this comes from the writer, as do the range and the listener
  // below.
  EXPECT_EQ(e.machine, "beta");
  EXPECT_EQ(read->range_first, 9);
  EXPECT_EQ(read->range_last, 16);
  EXPECT_EQ(read->listener, 4700);
  // The time of the last refresh is the file's own modification time, not a value in its text, so
  // touching the file is enough to keep it alive.
  EXPECT_EQ(read->refreshed, st.st_mtim.tv_sec);
  // The limit itself still counts as fresh, and one second more is stale. The same distance
  // applies in both directions.
  EXPECT_FALSE(read->stale(read->refreshed + kStatusStaleSeconds));
  EXPECT_TRUE(read->stale(read->refreshed + kStatusStaleSeconds + 1));
  EXPECT_TRUE(read->stale(read->refreshed - kStatusStaleSeconds - 1)) << "a file from the future is no proof of life";
  EXPECT_FALSE(read_node_status(dir.str() + "/", 13)) << "another node's name";
}

TEST(NodeStatusFile, AnythingElseUnderANodesNameIsNoStatus) {
  NodeEntry bob = bob_on_node_12();
  // There is no writer here to fill in the machine, and a status without one is refused, as a case
  // below shows.
  bob.machine = "beta";
  const std::string good = format_node_status(NodeStatus{bob, 9, 16, 4700, 0});
  // The unchanged text has to parse first, or the refusals below could have some other cause than
  // the change made in each case.
  ASSERT_TRUE(parse_node_status(good, 12));
  struct Case {
    const char* why;
    std::string text;
  };
  // Most cases spoil one thing in the good text. Finding "since=" and adding 6 lands on the first
  // digit, and "online" gives way to a word of the same length. The binary text needs its length
  // given, because it starts with a zero byte and would otherwise be taken as empty.
  const Case cases[] = {
      {"empty", ""},
      {"no header", good.substr(good.find('\n') + 1)},
      {"another node's status", good},
      {"a state nobody writes", std::string(good).replace(good.find("online"), 6, "asleep")},
      {"a number that is none", std::string(good).replace(good.find("since=") + 6, 1, "x")},
      {"no machine", std::string(good).replace(good.find("machine=beta"), 12, "machine=")},
      {"far too long", good + std::string(4096, 'x')},
      {"binary", std::string("\0\xff\x1b[2J", 6)},
  };
  for (const Case& c : cases) {
    // The good text is asked for as node 13 though it says 12, and all other texts are asked for
    // as node 12.
    EXPECT_FALSE(parse_node_status(c.text, c.text == good ? 13 : 12)) << c.why;
  }
  // A link or a FIFO under the name is not opened as one; the sysop is
  // told what is wrong with each file, and a missing one is no fault.
  TempDir dir;
  // The target is a regular file that can be read, so following the link would bring some other
  // complaint than the one expected.
  ASSERT_EQ(::symlink("/etc/passwd", (dir / "node1").c_str()), 0);
  // Opening a FIFO to read normally waits for a writer. None ever comes here, so a reader that did
  // so would hang the test.
  ASSERT_EQ(::mkfifo((dir / "node2").c_str(), 0600), 0);
  write_file(dir / "node3", good + std::string(4096, 'x'));
  // The text is valid but speaks of node 12, so the name and the content disagree.
  write_file(dir / "node4", good);
  const std::pair<int, std::string> refused[] = {{1, "is a symbolic link"},
                                                 {2, "is not a regular file"},
                                                 {3, "is longer than 2048 bytes"},
                                                 {4, "is no status of node 4"},
                                                 {5, ""}};
  for (const auto& [node, fault] : refused) {
    std::string why;
    EXPECT_FALSE(read_node_status(dir.str() + "/", node, &why)) << node;
    // A missing file is still no status, but it leaves the reason empty, so the sysop is not
    // bothered about nodes nobody serves.
    if (fault.empty()) {
      EXPECT_EQ(why, "") << node;
    } else {
      EXPECT_EQ(why, "the node status file " + dir.str() + "/node" + std::to_string(node) + " " + fault +
                         ": its node counts as free");
    }
  }
}

TEST(NodeStatusFile, TheStatusFolderIsMadeButNeverALinkOrAFile) {
  TempDir dir;
  // A mask of 022 would take the write bit from the group on a plain mkdir. The mask belongs to
  // the whole process, so the old one is put back right after the call.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(make_node_status_folder(dir.str() + "/nodes/"), "");
  ::umask(mask);
  struct stat made {};
  ASSERT_EQ(::lstat((dir / "nodes").c_str(), &made), 0);
  // The leading 2 is the set-group-ID bit, which gives files made in the folder the folder's group
  // whoever makes them. The comparison uses 07777 so that this bit is seen too.
  EXPECT_EQ(made.st_mode & 07777, 02770u) << "the umask takes nothing from the group's folder";
  EXPECT_EQ(make_node_status_folder(dir.str() + "/nodes/"), "") << "one made already";
  // The link leads to the good folder made above, so nothing but its being a link can be at fault.
  ASSERT_EQ(::symlink((dir / "nodes").c_str(), (dir / "linked").c_str()), 0);
  write_file(dir / "file", "x");
  for (const char* other : {"linked", "file"}) {
    EXPECT_EQ(
        make_node_status_folder(dir.str() + "/" + other + "/"),
        "the node status folder " + dir.str() + "/" + other + "/ is not a folder (a symbolic link is not followed)");
  }
  // Swapped for a link after the start, it is written and read through no more.
  const NodeStatusWriter own{dir.str() + "/nodes/", "alpha", 12, 12, 4700};
  ASSERT_EQ(own.write(bob_on_node_12()), "");
  const NodeStatusWriter linked{dir.str() + "/linked/", "alpha", 12, 12, 4700};
  // The same file could be written by way of the real path, as the line with own shows, so the
  // link is the only difference.
  EXPECT_NE(linked.write(bob_on_node_12()).find("cannot write in " + dir.str() + "/linked/"), std::string::npos);
  EXPECT_FALSE(linked.refresh(12));
  EXPECT_TRUE(read_node_status(dir.str() + "/nodes/", 12));
  EXPECT_FALSE(read_node_status(dir.str() + "/linked/", 12)) << "nor read through";
  linked.remove(12);
  // The remove through the link did nothing, and neither did the write leave a temporary file
  // behind.
  EXPECT_EQ(test_support::entries(dir / "nodes"), std::vector<std::string>{"node12"});
}

TEST(NodeStatusFile, OnlyNodeNamesNameANode) {
  EXPECT_EQ(node_of_status_name("node1"), 1);
  EXPECT_EQ(node_of_status_name("node250"), 250);
  // Zero, leading zeros, capitals and anything after the digits are refused, so each node has just
  // one name. A number of six digits is refused as well.
  for (const char* other : {"node", "node0", "node01", "node1~ended-alpha-1", ".status-1-2", "Node1", "node123456"}) {
    EXPECT_EQ(node_of_status_name(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace pbhost
