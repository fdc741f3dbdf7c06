// The node server as callers on raw sockets meet it: node numbers, busy
// nodes, the per-address limit, a node that dies, shutdown; and how it
// takes its listening socket. (A caller who never reads: the load test.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "node_server.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

class Listener : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
};

TEST_F(Listener, GivesTheLowestFreeNodeAndTurnsAwayCallersWhenAllAreBusy) {
  NodeServer server(scratch, library, 2);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("  Ann Smith  ")) << ann.text();
  EXPECT_TRUE(ann.shows("Welcome, Ann Smith!")) << ann.text();
  EXPECT_TRUE(ann.shows("Node 1 of 2")) << ann.text();
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();
  EXPECT_TRUE(bob.shows("Node 2 of 2")) << bob.text();

  RawCaller third(server.port());
  EXPECT_TRUE(third.wait_for("All 2 nodes are busy: please call again later.")) << third.text();
  EXPECT_TRUE(third.wait_closed());
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.1:")) << server.log();

  // The node list shows who is where; the viewer is marked.
  bob.send("w");
  ASSERT_TRUE(bob.wait_for("Callers on line now")) << bob.text();
  EXPECT_TRUE(bob.shows("2 of 2 nodes in use.")) << bob.text();
  EXPECT_TRUE(bob.shows("Node 1    Ann Smith")) << bob.text();
  EXPECT_TRUE(bob.shows("Node 2    Bob (you)")) << bob.text();
  bob.send(" ");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.text();

  ann.send("q");
  EXPECT_TRUE(ann.wait_for("Goodbye, and thanks for calling!")) << ann.text();
  EXPECT_TRUE(ann.wait_closed());
  ASSERT_TRUE(server.wait_log("user=\"Ann Smith\" duration=")) << server.log();
  EXPECT_NE(server.log().find("why=quit"), std::string::npos) << server.log();
  // Bob hears of it from Ann's node.
  EXPECT_TRUE(bob.wait_for("Ann Smith has logged off of node 1.")) << bob.text();

  RawCaller next(server.port());
  ASSERT_TRUE(next.wait_for("What is your name?")) << next.text();
  EXPECT_TRUE(next.shows("node 1 of 2")) << next.text();
  // An empty name is asked again; Backspace takes back what was typed.
  next.send("   \r");
  EXPECT_TRUE(next.wait_for("Please type the name")) << next.text();
  next.send("Cyx\x7f\r");
  ASSERT_TRUE(next.wait_for("Welcome, Cy!")) << next.text();
}

TEST_F(Listener, LimitsTheCallsFromOneAddress) {
  NodeServer server(scratch, library, 4, {"--max-per-address", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  // Calls count from log-on: connections logging on hold no node.
  RawCaller first(server.port()), second(server.port());
  ASSERT_TRUE(first.log_on("Ann"));
  ASSERT_TRUE(second.log_on("Bob"));
  RawCaller third(server.port());
  EXPECT_TRUE(third.wait_for("Too many calls from your address at once (this system takes 2)")) << third.text();
  EXPECT_TRUE(third.wait_closed());
  EXPECT_TRUE(server.wait_log("why=address-limit")) << server.log();
  // Another address of the loopback network is another caller.
  RawCaller elsewhere(server.port(), "127.0.0.2");
  EXPECT_TRUE(elsewhere.wait_for("node 3 of 4")) << elsewhere.text();

  // A call that has said goodbye counts no more, though its node still
  // waits for the client to close: its node lets go of the address just
  // after the goodbye, so a caller quick enough may be refused once.
  first.send("q");
  ASSERT_TRUE(first.wait_for("Goodbye")) << first.text();
  EXPECT_TRUE(wait_until(
      [&] {
        RawCaller next(server.port());
        return next.wait_for("What is your name?", std::chrono::seconds(2));
      },
      std::chrono::seconds(10)))
      << server.log();
}

TEST_F(Listener, ListensOnIpv6AndIpv4AtOnce) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  NodeServer server(scratch, library, 3, {"--listen", "[::]:0", "--max-per-address", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller over_ipv6(server.port(), "::1");
  ASSERT_TRUE(over_ipv6.log_on("Ann")) << over_ipv6.text();
  RawCaller over_ipv4(server.port());
  ASSERT_TRUE(over_ipv4.log_on("Bob")) << over_ipv4.text();
  // The IPv4 caller arrives as ::ffff:127.0.0.1 and counts as 127.0.0.1.
  RawCaller again(server.port());
  EXPECT_TRUE(again.wait_for("Too many calls from your address")) << again.text();
  // The caller may hear of it before the sysop's log does.
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.1:")) << server.log();
  EXPECT_NE(server.log().find("peer=[::1]:"), std::string::npos) << server.log();
}

TEST_F(Listener, ANodeKilledFreesItsNumberAndTheOthersGoOn) {
  NodeServer server(scratch, library, 3);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann"));
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob"));
  ASSERT_TRUE(ann.wait_for("Bob has logged on to node 2.")) << ann.text();
  ann.send("\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.text();

  const pid_t bob_node = server.node_pid(2);
  ASSERT_GT(bob_node, 0) << server.log();
  ASSERT_EQ(::kill(bob_node, SIGKILL), 0);
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_TRUE(server.wait_log("user=\"Bob\" duration=")) << server.log();
  EXPECT_NE(server.log().find("why=killed-by-signal-9"), std::string::npos) << server.log();
  // The server says for the dead node what it could not say itself.
  EXPECT_TRUE(ann.wait_for("Bob has logged off of node 2.")) << ann.text();
  ann.send("\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.text();
  ann.send("b");
  EXPECT_TRUE(ann.wait_for("You chose Bulletins")) << ann.text();

  RawCaller cy(server.port());
  EXPECT_TRUE(cy.wait_for("node 2 of 3")) << cy.text();
}

// Gone, or a zombie nobody has reaped yet: either way it holds nothing.
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto state = stat.rfind(')');
  return state != std::string::npos && stat.compare(state, 3, ") Z") == 0;
}

TEST_F(Listener, ItsNodesEndWhenItIsKilledAndTheNextOneServesNoNumberTwice) {
  // The listener's orphans become this process's children, so that a
  // stopped one is not sent the SIGHUP of an orphaned process group.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  NodeServer first(scratch, library, 3);
  ASSERT_TRUE(first.started()) << first.log();
  RawCaller ann(first.port());
  ASSERT_TRUE(ann.log_on("Ann"));
  RawCaller bob(first.port());
  ASSERT_TRUE(bob.log_on("Bob"));
  const pid_t ann_node = first.node_pid(1), bob_node = first.node_pid(2);
  ASSERT_GT(ann_node, 0);
  ASSERT_GT(bob_node, 0);
  // Ann's node is held stopped, so that it outlives its listener.
  ASSERT_EQ(::kill(ann_node, SIGSTOP), 0);
  first.kill_listener();
  EXPECT_TRUE(bob.wait_for("The system is going down now.")) << bob.text();
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_TRUE(wait_until([&] { return process_gone(bob_node); }));

  NodeServer next(scratch, library, 3, {}, "next.log");
  ASSERT_TRUE(next.started()) << next.log();
  RawCaller cy(next.port());
  EXPECT_TRUE(cy.wait_for("node 2 of 3")) << cy.text() << "node 1 is still Ann's";
  ASSERT_TRUE(cy.log_on("Cy"));
  cy.send("w");
  ASSERT_TRUE(cy.wait_for("Callers on line now")) << cy.text();
  EXPECT_TRUE(cy.shows("Node 1    Ann")) << cy.text();
  cy.send(" ");

  ASSERT_EQ(::kill(ann_node, SIGCONT), 0);
  EXPECT_TRUE(ann.wait_for("The system is going down now.")) << ann.text();
  EXPECT_TRUE(ann.wait_closed());
  EXPECT_TRUE(wait_until([&] { return process_gone(ann_node); }));
  // Free again once the listener has seen its lock go (it looks every 2 s).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  RawCaller dee(next.port());
  EXPECT_TRUE(dee.wait_for("node 1 of 3")) << dee.text();
  // Ann's node said its log-off itself: nobody says it again.
  EXPECT_EQ(next.log().find("unannounced"), std::string::npos) << next.log();
}

TEST_F(Listener, ShutsDownCleanlyOnSigtermAndDropsNobodyOnSighup) {
  // Old news for node 1 is for a caller long gone; node 9 is not this server's.
  write_file(std::filesystem::path(library.events) / "IN_MSG9.1", message_record("Old", "news"));
  write_file(std::filesystem::path(library.events) / "JOINED1.9", user_record("Someone"));
  NodeServer server(scratch, library, 4, {"--max-per-address", "4"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann"));
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob"));
  RawCaller unnamed(server.port());
  ASSERT_TRUE(unnamed.wait_for("What is your name?"));
  RawCaller carrier(server.port());
  ASSERT_TRUE(carrier.log_on("Cy"));

  // SIGHUP: the listener reads its settings again and drops nobody; a node's is its line's carrier.
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_EQ(::kill(server.node_pid(3), SIGHUP), 0);
  EXPECT_TRUE(carrier.wait_closed());
  EXPECT_TRUE(server.wait_log("logoff node=3")) << server.log();
  EXPECT_NE(server.log().find("why=dropped"), std::string::npos) << server.log();
  bob.send("f");
  ASSERT_TRUE(bob.wait_for("You chose File areas")) << bob.text();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
  const auto took = std::chrono::steady_clock::now() - asked;
  for (RawCaller* caller : {&ann, &bob, &unnamed}) {
    EXPECT_TRUE(caller->wait_for("The system is going down now.")) << caller->text();
    EXPECT_TRUE(caller->wait_closed());
  }
  const std::string log = server.log();
  EXPECT_NE(log.find("logoff node=1 peer=127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("user=\"Bob\""), std::string::npos) << log;
  EXPECT_EQ(log.find("killed"), std::string::npos) << log;
  EXPECT_NE(log.find(" shutdown\n"), std::string::npos) << log;
  // Every node said goodbye by itself: none was still there to be killed.
  std::size_t shutdowns = 0;
  for (std::size_t at = 0; (at = log.find("why=shutdown", at)) != std::string::npos; ++at) ++shutdowns;
  EXPECT_EQ(shutdowns, 3u) << log;
  // Generous: the server itself gives its nodes 1.5 s before it kills them.
  EXPECT_LT(took, std::chrono::seconds(8));
  // The status folder stays, empty: making it again would race other machines.
  EXPECT_EQ(entries(library.events), (std::vector<std::string>{"JOINED1.9", "nodes"}));
  EXPECT_TRUE(entries(library.events + "/nodes").empty());
}

// The listening sockets handed over as systemd does: from descriptor 3 on,
// with LISTEN_PID, LISTEN_FDS and (when given) LISTEN_FDNAMES set for the
// new program.
pid_t start_activated(const std::vector<std::string>& argv, const std::vector<int>& socket_fds,
                      const std::string& listen_pid, const std::string& log_path, const std::string& names = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int err = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    // Up high first, so that no descriptor lands on one still to be moved.
    std::vector<int> high;
    for (int fd : socket_fds) high.push_back(::fcntl(fd, F_DUPFD, 100));
    for (std::size_t n = 0; n < high.size(); ++n) ::dup2(high[n], 3 + static_cast<int>(n));
    if (listen_pid != "unset") {
      ::setenv("LISTEN_PID", listen_pid.empty() ? std::to_string(::getpid()).c_str() : listen_pid.c_str(), 1);
      ::setenv("LISTEN_FDS", std::to_string(socket_fds.size()).c_str(), 1);
      if (!names.empty()) ::setenv("LISTEN_FDNAMES", names.c_str(), 1);
    }
    test_support::exec_or_exit(argv);
  }
  return pid;
}

int loopback_socket(bool listening, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (listening) ::listen(fd, 8);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

int wait_exit(pid_t pid) {
  int status = 0;
  if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10))) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Listener, ServesOnEverySocketPassedBySocketActivation) {
  auto argv = node_server_argv(scratch, library, 2, {});
  argv.insert(argv.begin() + 1, "--socket-activation");
  int port = 0;
  int second_port = 0;
  const int fd = loopback_socket(true, port);
  const int second = loopback_socket(true, second_port);
  const pid_t pid = start_activated(argv, {fd, second}, "", scratch / "log", "glidran.socket:telnet");
  ::close(fd);
  ::close(second);
  {
    RawCaller caller(port);
    RawCaller other(second_port);
    EXPECT_TRUE(caller.log_on("Ann")) << caller.text() << read_file(scratch / "log");
    EXPECT_TRUE(other.log_on("Bob")) << other.text() << read_file(scratch / "log");
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_TRUE(other.wait_closed());
  }
  EXPECT_EQ(wait_exit(pid), 0) << read_file(scratch / "log");
  const std::string log = read_file(scratch / "log");
  for (int p : {port, second_port}) {
    EXPECT_NE(log.find("listening address=127.0.0.1:" + std::to_string(p) + " transport=telnet"), std::string::npos)
        << log;
  }
}

TEST_F(Listener, RefusesWhatIsNotAListeningSocketOfItsOwn) {
  auto argv = node_server_argv(scratch, library, 2, {});
  argv.insert(argv.begin() + 1, "--socket-activation");
  int port = 0;
  const int listening = loopback_socket(true, port);
  const int unbound = loopback_socket(false, port);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  struct Case {
    int fd;
    const char* listen_pid;  // "" this process, "unset" no variables
    const char* said;
  };
  const Case cases[] = {
      {listening, "unset", "LISTEN_PID and LISTEN_FDS are not set"},
      {listening, "1", "LISTEN_PID names another process"},
      {pipe_fds[0], "", "descriptor 3 is not a socket"},
      {unbound, "", "descriptor 3 is not a listening stream socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const pid_t pid = start_activated(argv, {c.fd}, c.listen_pid, scratch / "log");
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_NE(read_file(scratch / "log").find(c.said), std::string::npos) << read_file(scratch / "log");
  }
  for (int fd : {listening, unbound, pipe_fds[0], pipe_fds[1]}) ::close(fd);
}

TEST_F(Listener, SaysWhyItCannotListen) {
  int port = 0;
  const int taken = loopback_socket(true, port);
  struct Case {
    std::string address;
    const char* said;
  };
  const Case cases[] = {
      {"127.0.0.1:" + std::to_string(port), "the port is in use"},
      {"192.0.2.1:2323", "the address is not one of this machine's"},
  };
  for (const Case& c : cases) {
    auto argv = node_server_argv(scratch, library, 2, {"--listen", c.address});
    test_support::RunOptions options;
    options.limit = std::chrono::seconds(10);
    const Exit exit = run(argv, options);
    EXPECT_EQ(exit.status, 1) << c.address;
    EXPECT_NE(exit.err.find(c.said), std::string::npos) << exit.err;
  }
  ::close(taken);
}

}  // namespace
}  // namespace e2e
