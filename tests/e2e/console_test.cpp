// The sysop's console against a real node server and telnet callers:
// who is on, a broadcast, a hang-up, watching a node from a terminal, a
// shutdown after a countdown, and what ps says of each node.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "accounts_support.h"
#include "node_server.h"

namespace e2e {
namespace {

class Console : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
  const std::string control = scratch / "control";
  // A quick marquee: the PEX looks for news between two of its passes.
  void quick_marquee() { library.more_pex_args = {"-d", "5"}; }

  std::vector<std::string> with_console(std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {"--control", control});
    return extra;
  }
  Exit command(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{built("pbhost"), "--control", control};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv);
  }
  // The folder's files; the board's node table is a folder of its own there.
  std::vector<std::string> event_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(library.events)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());  // not the nodes' status folder
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string cmdline_of(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

TEST_F(Console, WhoListsTheCallersWhosePsTitlesNameThem) {
  NodeServer server(scratch, library, 3, with_console({"--title-callers"}));
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port(), "127.0.0.1");
  ASSERT_TRUE(ann.log_on("Ann Smith")) << ann.text();
  RawCaller bob(server.port(), "127.0.0.2");
  ASSERT_TRUE(bob.wait_for("What is your name?")) << bob.text();

  // A sysop's program that connects and says nothing holds nobody up.
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  control.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const Exit who = command({"who"});
  ASSERT_EQ(who.status, 0) << who.err;
  const auto lines = test_support::lines_of(who.out);
  // Bob, logging on, holds no node until he gives a name.
  ASSERT_EQ(lines.size(), 3u) << who.out;
  EXPECT_EQ(lines[0], "1 of 3 nodes in use.");
  for (const char* field : {"   1 ", "Ann Smith", "telnet", "127.0.0.1:", "0:0", "cp437"}) {
    EXPECT_NE(lines[2].find(field), std::string::npos) << field << " in " << lines[2];
  }
  ::close(silent);

  const Exit status = command({"status"});
  ASSERT_EQ(status.status, 0) << status.err;
  for (const char* field : {"\"user\": \"Ann Smith\"", "\"address\": \"127.0.0.1:"}) {
    EXPECT_NE(status.out.find(field), std::string::npos) << field << " in " << status.out;
  }

  const pid_t ann_node = server.node_pid(1);
  EXPECT_EQ(cmdline_of(ann_node), std::string("pbhost: node 1 Ann Smith (telnet 127.0.0.1)") + '\0');
  const auto children = server.children();
  ASSERT_EQ(children.size(), 2u);
  const pid_t bob_process = children[0] == ann_node ? children[1] : children[0];
  EXPECT_EQ(cmdline_of(bob_process), std::string("pbhost: logging on (telnet 127.0.0.2)") + '\0');
  EXPECT_TRUE(server.wait_log("control by=\"root (uid 0, pid ")) << server.log();
  EXPECT_NE(server.log().find("command=who"), std::string::npos) << server.log();

  for (const auto& [words, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"dance"}, "unknown command dance"},
           {{"hangup", "3"}, "nobody is on node 3"},
           {{"hangup", "4"}, "hangup needs a node number from 1 to 3"},
           {{"spy", "x"}, "needs a terminal"},
           {{"broadcast", "\x1b[2J"}, "printable characters"},
           {{"shutdown", "soon"}, "shutdown needs a number of seconds"},
       }) {
    const Exit refused = command(words);
    EXPECT_NE(refused.status, 0) << words[0];
    EXPECT_NE(refused.err.find(says), std::string::npos) << refused.err;
  }
  EXPECT_EQ(server.children().size(), 2u) << "the refusals left every caller on";
}

// Another account's socket where the sysop looks: not a word goes to it, nothing of it is shown.
TEST_F(Console, TheClientRefusesASocketAnotherAccountPlanted) {
  ASSERT_EQ(::geteuid(), 0u) << "the planter runs as nobody";
  std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    control.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "!", 1);
    for (;;) {
      const int asker = ::accept(fd, nullptr, nullptr);
      const std::string lure = "ok\n\x1b]0;owned\x07\x1b[31m1 of 1 nodes in use.\n";
      [[maybe_unused]] const ssize_t sent = ::write(asker, lure.data(), lure.size());
      ::close(asker);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const Exit who = command({"who"});
  ::kill(planter, SIGKILL);
  ::waitpid(planter, nullptr, 0);
  EXPECT_EQ(who.status, 1);
  EXPECT_EQ(who.out, "");
  EXPECT_NE(who.err.find("will not talk to " + control), std::string::npos) << who.err;
  EXPECT_NE(who.err.find("uid 65534"), std::string::npos) << who.err;
}

TEST_F(Console, ABroadcastReachesEachCallerOnceAndNothingIsLeftForEmptyNodes) {
  quick_marquee();
  NodeServer server(scratch, library, 3, with_console());
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();
  ASSERT_TRUE(ann.wait_for("Bob has logged on to node 2.")) << ann.text();
  ann.send("\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.text();

  EXPECT_EQ(cmdline_of(server.node_pid(1)), std::string("pbhost: node 1 (telnet)") + '\0') << "by default no name";

  const Exit sent = command({"broadcast", "Tea", "is", "ready", "in", "the", "lounge"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "Message sent to node 1.\nMessage sent to node 2.\n");
  EXPECT_EQ(event_files(), (std::vector<std::string>{"IN_MSG0.1", "IN_MSG0.2"})) << "nothing for node 3";
  // A second before the first is read waits its turn.
  const Exit second = command({"broadcast", "Cake", "too"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "Message for node 1 waits until the caller has read the last (1 waiting).\n"
            "Message for node 2 waits until the caller has read the last (1 waiting).\n");
  for (RawCaller* caller : {&ann, &bob}) {
    ASSERT_TRUE(caller->wait_for("You have a message from:  Sysop")) << caller->text();
    EXPECT_TRUE(caller->shows("Tea is ready in the lounge")) << caller->text();
    EXPECT_TRUE(caller->shows("You have a message from:  Sysop.")) << "no node named: " << caller->text();
    caller->send("\r");
    ASSERT_TRUE(caller->wait_for("Cake too")) << caller->text();
    caller->send("\r");
    ASSERT_TRUE(caller->wait_for("Select an option")) << caller->text();
  }
  // Read, and so gone: nobody sees it twice.
  EXPECT_TRUE(wait_until([&] { return event_files().empty(); })) << event_files().size();
  ann.pump(500);
  EXPECT_FALSE(ann.shows("Tea is ready")) << ann.text();
}

TEST_F(Console, AHangUpEndsTheNamedNodeAndTheLogSaysWhoAskedAndWhy) {
  NodeServer server(scratch, library, 2, with_console());
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();

  const Exit hung = command({"hangup", "2", "Closing", "for", "repairs"});
  ASSERT_EQ(hung.status, 0) << hung.err;
  EXPECT_TRUE(bob.wait_for("The sysop has ended your call: Closing for repairs")) << bob.text();
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_TRUE(server.wait_log("user=\"Bob\" duration=")) << server.log();
  const std::string log = server.log();
  EXPECT_NE(log.find("hangup node=2 peer=127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("by=\"root (uid 0, pid "), std::string::npos) << log;
  EXPECT_NE(log.find("reason=\"Closing for repairs\""), std::string::npos) << log;
  EXPECT_NE(log.find("why=hangup-request"), std::string::npos) << log;
  EXPECT_EQ(log.find("logoff node=1"), std::string::npos) << "Ann stays on";
  ann.send("b");
  EXPECT_TRUE(ann.wait_for("You chose Bulletins")) << ann.text();
}

TEST_F(Console, OnlyASysopIsOfferedTheHangUpOfAnotherNode) {
  // Sam's account is the sysop's by --sysop, Ann's is an ordinary one.
  ASSERT_TRUE(make_account(scratch, "Sam", "sam's own pass"));
  ASSERT_TRUE(make_account(scratch, "Ann", "ann's own pass"));
  NodeServer server(scratch, library, 2, with_console({"--sysop", "Sam", "--users", users_store(scratch)}));
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann", "ann's own pass")) << ann.text();
  EXPECT_FALSE(ann.shows("[H]")) << ann.text();
  ann.send("h");
  EXPECT_TRUE(ann.wait_for("There is no option 'h' on this menu.")) << ann.text();
  RawCaller sam(server.port());
  ASSERT_TRUE(sam.log_on("SAM", "sam's own pass")) << sam.text();
  EXPECT_TRUE(sam.shows("[H] Ask a node to hang up")) << sam.text();
}

TEST_F(Console, AShutdownCountsDownToEveryCallerAndThenEndsCleanly) {
  quick_marquee();
  NodeServer server(scratch, library, 2, with_console());
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();

  const auto asked = std::chrono::steady_clock::now();
  const Exit down = command({"shutdown", "3"});
  ASSERT_EQ(down.status, 0) << down.err;
  EXPECT_EQ(down.out, "Shutting down in 3 seconds: the callers are told.\n");
  EXPECT_TRUE(ann.wait_for("The system goes down in 3 seconds: please log off.")) << ann.text();
  EXPECT_TRUE(ann.wait_for("The system is going down now.")) << ann.text();
  EXPECT_TRUE(ann.wait_closed());
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  int status = 0;
  ASSERT_TRUE(wait_until([&] { return ::waitpid(server.pid(), &status, WNOHANG) == server.pid(); }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(server.log().find("why=shutdown"), std::string::npos) << server.log();
  EXPECT_FALSE(std::filesystem::exists(control)) << "the socket goes with its listener";
}

}  // namespace
}  // namespace e2e
