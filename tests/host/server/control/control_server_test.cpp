// The listener's end of the console's socket, pumped in the test's own
// thread: one command and one answer a connection, each logged with who.
#include "host/pbhost/server/control/control_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/server/control/control_protocol.h"
#include "host/pbhost/server/control/control_socket.h"
#include "host/pbhost/server/server_settings.h"
#include "stderr_capture.h"
#include "tests/support/scratch.h"

namespace pbhost {
namespace {

using test_support::TempDir;

// Plays both ends of the control socket in one thread: a test connects and sends a request, lets
// the server take its turns, then reads the answer. That order matters, since the blocking read
// ends only when the server closes the connection, which it can do only while it is pumped. What
// the server writes to stderr is gathered in one string from its start on, so that answers and log
// lines can be checked together.
class ControlServerTest : public ::testing::Test {
 protected:
  ControlServerTest() {
    options.nodes = 2;
    ControlSocket socket = open_control_socket(path);
    EXPECT_GE(socket.fd, 0) << socket.error;
    log = stderr_of([&] { server.emplace(path, std::move(socket), console); });
  }

  // A sysop's connection with its request sent and its half shut.
  int ask(const std::string& request) const {
    std::string error;
    const int fd = connect_control_socket(path, error);
    EXPECT_GE(fd, 0) << error;
    // MSG_NOSIGNAL turns a closed peer into a failed send, where a SIGPIPE would end the whole
    // test run.
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    return fd;
  }

  // The server's turns for what is waiting, as the listener's loop gives them.
  void pump() {
    log += stderr_of([&] {
      // Accepting, reading and answering may each need a turn of their own. Twenty turns of at
      // most 10 ms bound the idle wait at about 200 ms.
      for (int turn = 0; turn < 20; ++turn) {
        pollfd ready{server->poll_fd(), POLLIN, 0};
        if (::poll(&ready, 1, 10) > 0) server->on_ready(ready.revents);
      }
    });
  }

  static std::string answer_on(int fd) {
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
  }

  TempDir dir;
  std::string path = dir.file("control");
  ServerSettings options;
  NodeTable table{2};
  dos::DriveTable drives;
  Console console{{options, table, drives, [](int) { return -1; }, [] {}}};
  // Made in the constructor's body so that its first log line can be captured, and declared after
  // the console it uses so that it is destroyed before it.
  std::optional<ControlServer> server;
  std::string log;
};

TEST_F(ControlServerTest, EachCommandGetsItsAnswerAndIsLoggedWithWhoGaveIt) {
  EXPECT_NE(log.find(" control address=" + path + "\n"), std::string::npos) << log;
  struct Case {
    std::string request;
    std::string answer;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {encode_control_request({"who"}), "ok\n0 of 2 nodes in use.\n", "\" command=who\n"},
      {std::string(), "error\nno command came\n", " control why=bad-request by=\""},
      {"who", "error\nno command came\n", " control why=bad-request by=\""},  // no NUL: not words
      {encode_control_request({"x\"y"}), "error\n", "\" command=unknown\n"},
      {std::string(kMaxControlRequestBytes + 1, 'w'), "error\nthe command is too long\n",
       " control why=request-too-long by=\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 20));
    // Each case is judged by its own log lines; those of the one before could match as well.
    log.clear();
    const int fd = ask(c.request);
    pump();
    // Only the start of the answer is compared, as the unknown command's error goes on with text
    // that is not checked here.
    EXPECT_EQ(answer_on(fd).rfind(c.answer, 0), 0u);
    EXPECT_NE(log.find(" control "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

TEST_F(ControlServerTest, SysopsBeyondSixteenAtOnceAreToldItIsBusy) {
  std::vector<int> waiting;
  for (int i = 0; i < 16; ++i) {
    std::string error;
    // These connections neither send nor shut their half, so each keeps its place at the server.
    waiting.push_back(connect_control_socket(path, error));  // connected, saying nothing yet
    ASSERT_GE(waiting.back(), 0) << error;
  }
  // The sixteen have to be accepted before the next one asks, so that it is the seventeenth.
  pump();
  const int late = ask(encode_control_request({"who"}));
  pump();
  EXPECT_EQ(answer_on(late), "error\nthe console is busy: try again\n");
  EXPECT_NE(log.find(" control why=busy "), std::string::npos) << log;
  for (const int fd : waiting) ::close(fd);
}

TEST_F(ControlServerTest, TheSocketGoesWithTheServer) {
  EXPECT_TRUE(std::filesystem::exists(path));
  // Destroying the server is enough to remove the socket's file.
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace pbhost
