// What a listener hands over to the program it execs in its place: the
// text round trip, malformed handovers refused, the shared memory adopted
// as its nodes left it, and the check of the program to be exec'd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/upgrade/handover.h"
#include "host/pbhost/server/upgrade/in_place.h"

namespace pbhost {
namespace {

// Only the text round trip uses this sample, so descriptors 5 to 12 need not be open. Node 1 has a
// channel and a host, node 3 has -1 and an empty host, so both forms of a node line are covered.
Handover sample() {
  Handover h;
  h.sockets = {{5, Transport::Telnet, false, "127.0.0.1:2323"}, {6, Transport::Ssh, true, "[::]:22"}};
  h.control_fd = 7;
  h.control_device = 2049;
  h.control_inode = 123456789;
  h.status_fd = 8;
  h.table_fd = 9;
  h.hosts_fd = 10;
  h.counters_fd = 11;
  h.nodes = {{1, 4242, Transport::Web, 12, 987654321012345, "203.0.113.0/24", "203.0.113.5:40000"},
             {3, 4243, Transport::Telnet, -1, 5, "", "[2001:db8::1]:5"}};
  return h;
}

TEST(Handover, ComesBackAsItWasWritten) {
  const Handover h = sample();
  std::string why;
  const auto back = parse_handover(handover_text(h), why);
  ASSERT_TRUE(back) << why;
  // Comparing the two texts covers whatever the writer puts out without an equality on Handover. A
  // field lost by the writer itself would pass here, which is why single fields are checked as
  // well.
  EXPECT_EQ(handover_text(*back), handover_text(h));
  ASSERT_EQ(back->nodes.size(), 2U);
  EXPECT_EQ(back->nodes[0].started_ns, 987654321012345);
  EXPECT_EQ(back->nodes[1].host, "");  // behind a proxy
  EXPECT_EQ(back->nodes[1].channel, -1);
  EXPECT_TRUE(back->sockets[1].plain);
  EXPECT_EQ(back->control_inode, 123456789U);
  // The sockets give 5 and 6, the single descriptors 7 to 11, and node 1's channel 12. Node 3's
  // channel of -1 adds nothing.
  EXPECT_EQ(back->descriptors(), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(Handover, AMalformedOneIsRefusedWithWhy) {
  const std::string good = handover_text(sample());
  // The line must stand in the good text with its line feed: for one that is not found, find
  // returns npos and erase throws std::out_of_range.
  const auto without = [&](const std::string& line) {
    std::string text = good;
    text.erase(text.find(line), line.size());
    return text;
  };
  // Each case spoils the good text in one respect, save the last, which is empty. The phrase
  // wanted in the reason then shows which check refused it.
  const std::pair<std::string, std::string> cases[] = {
      {"pbhost-handover 2\n" + good.substr(good.find('\n') + 1), "not of version"},
      {good + "node 1 4244 telnet -1 0 - 127.0.0.1:9\n", "names node 1 twice"},
      {good + "node 0 4244 telnet -1 0 - -\n", "malformed"},
      {good + "node 2 4244 carrier-pigeon -1 0 - -\n", "malformed"},
      {good + "socket -3 telnet 0 -\n", "malformed"},
      {good + "table 9x\n", "malformed"},
      {good + "frobnicate 1\n", "malformed"},
      {good + "status 8", "ends in the middle"},
      {without("table 9\n"), "lacks"},
      {"", "not of version"},
  };
  for (const auto& [text, said] : cases) {
    std::string why;
    EXPECT_FALSE(parse_handover(text, why)) << text;
    EXPECT_NE(why.find(said), std::string::npos) << why << " for\n" << text;
  }
}

TEST(Handover, TravelsInTheEnvironmentOnceAndOnlyWithOpenDescriptors) {
  // One memory file serves for every descriptor the handover names, since this test asks only
  // whether they are open.
  const int table = ::memfd_create("t", 0);
  Handover h;
  h.sockets = {{table, Transport::Telnet, false, "x"}};
  h.table_fd = h.hosts_fd = h.counters_fd = table;
  std::string why;
  const int fd = write_handover(h, why);
  ASSERT_GE(fd, 0) << why;
  ::setenv("PBHOST_HANDOVER", std::to_string(fd).c_str(), 1);
  const auto taken = take_handover(why);
  ASSERT_TRUE(taken) << why;
  EXPECT_EQ(taken->table_fd, table);
  EXPECT_EQ(::fcntl(table, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // not for what it starts
  EXPECT_EQ(std::getenv("PBHOST_HANDOVER"), nullptr);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // read and closed
  // Without the variable there is no handover to take, which is told from a failed one by the
  // empty reason.
  EXPECT_FALSE(take_handover(why));
  EXPECT_EQ(why, "");

  // The handover is written while the table is still open, so its own descriptor gets another
  // number. Closed first, the table's number could be given out again and would look open.
  const int again = write_handover(h, why);
  ::close(table);
  ::setenv("PBHOST_HANDOVER", std::to_string(again).c_str(), 1);
  EXPECT_FALSE(take_handover(why));
  EXPECT_NE(why.find("is not open"), std::string::npos) << why;
  ::setenv("PBHOST_HANDOVER", "1", 1);
  EXPECT_FALSE(take_handover(why));
  EXPECT_NE(why.find("names no open descriptor"), std::string::npos) << why;
}

TEST(Handover, TheNodeTableIsAdoptedAsItsNodesLeftIt) {
  // Both tables work on the same memory, the second through a duplicated descriptor. Node 1,
  // claimed in the old table, is therefore taken in the adopted one too, and the next claim there
  // gets 2.
  NodeTable old_table(4, 1, 4);
  ASSERT_EQ(old_table.claim(100, {"ssh", "127.0.0.1:5"}), 1);
  old_table.log_on(1, "Ann", 101);
  NodeTable adopted(4, 1, 4, ::dup(old_table.memory_fd()));
  EXPECT_EQ(adopted.entry(1).user, "Ann");
  EXPECT_EQ(adopted.entry(1).transport, "ssh");
  old_table.key_pressed(1, 150);  // a node writes on after the upgrade
  EXPECT_EQ(adopted.entry(1).last_key, 150);
  EXPECT_EQ(adopted.claim(200), 2);
  EXPECT_THROW(NodeTable(5, 1, 5, ::dup(old_table.memory_fd())), std::system_error);  // another layout
}

// Puts a shell script in the place of the program to be exec'd and asks for its check. The process
// number in the folder's name keeps test processes running side by side apart.
class ProgramCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("upgrade-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Returns the reason for a refusal, or an empty text when the script may be exec'd. Each call
  // overwrites the script of the one before.
  std::string check(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const std::string path = (folder / "pbhost").string();
    // The unnamed stream closes at the end of this statement. The script must be written out and
    // closed before it is started, as Linux refuses to exec a file still open for writing.
    std::ofstream(path) << script;
    ::chmod(path.c_str(), 0755);
    // These strings own the characters argv points at, so they have to live until check_program
    // has returned.
    std::string program = path;
    std::string argument = "--nodes";
    std::string value = "8";
    char* argv[] = {program.data(), argument.data(), value.data(), nullptr};
    remember_program(3, argv);
    return check_program("pbhost-handover 1 table=5", timeout);
  }
  std::filesystem::path folder;
};

TEST_F(ProgramCheck, OnlyAProgramThatAnswersWithTheSignatureIsExeced) {
  // This script answers only when --upgrade-check comes first and the remembered arguments follow,
  // so the command line is tested along with the answer.
  EXPECT_EQ(check("#!/bin/sh\n[ \"$1 $2 $3\" = '--upgrade-check --nodes 8' ] && echo 'pbhost-handover 1 table=5'\n"),
            "");
  // The third answer holds the control bytes 033 and 007, and the reason shows each of them as a
  // question mark.
  const std::pair<std::string, std::string> refused[] = {
      {"#!/bin/sh\nexit 3\n", "failed its check (exit status 3)"},
      {"#!/bin/sh\necho 'pbhost-handover 1 table=6'\n", "answered \"pbhost-handover 1 table=6\""},
      {"#!/bin/sh\nprintf '\\033]0;x\\007'\n", "answered \"?]0;x?\""},
      {"#!/bin/sh\nkill -9 $$\n", "killed by signal 9"},
      {"not a program at all\n", "cannot start"},
  };
  for (const auto& [script, said] : refused) {
    const std::string why = check(script);
    EXPECT_NE(why.find(said), std::string::npos) << why << " for " << script;
  }
  // The script would sleep for 20 seconds against a limit of 200 ms, so ending within 5 seconds
  // shows that the check did not wait for it. With exec, sleep is the started process itself and
  // not a child of the shell.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(check("#!/bin/sh\nexec sleep 20\n", std::chrono::milliseconds(200)).find("did not answer"),
            std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace pbhost
