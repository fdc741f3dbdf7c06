// Connections that never log on (a silent telnet client, an SSH handshake
// left half-way, a refused WebSocket handshake, a browser's page loads)
// hold no node: callers who give a name still find one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "node_server.h"
#include "web_caller.h"

namespace e2e {
namespace {

// A TCP connection from a loopback address that says only what it is given.
class SilentConnection {
 public:
  SilentConnection(int port, const std::string& from, std::string_view says = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server = local;
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    if (connected_ && !says.empty()) connected_ = ::send(fd_, says.data(), says.size(), MSG_NOSIGNAL) > 0;
  }
  ~SilentConnection() { ::close(fd_); }
  SilentConnection(const SilentConnection&) = delete;
  SilentConnection& operator=(const SilentConnection&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class Admission : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(Admission, SilentTelnetAndUnfinishedSshHoldNoNodeOfATwoNodeBoard) {
  const std::string key = scratch.file("ssh_host_ed25519_key");
  NodeServer server(
      scratch, library, 2,
      {"--listen", "127.0.0.1:0", "--listen-ssh", "127.0.0.1:0", "--ssh-host-key", key, "--max-logging-on", "16"});
  ASSERT_TRUE(server.started()) << server.log();
  const int ssh = server.port_of("ssh");
  ASSERT_GT(ssh, 0) << server.log();

  // 8 silent telnet connections and 4 SSH clients stopped after their
  // version line, two from each address: each admitted, none on a node.
  std::vector<std::unique_ptr<SilentConnection>> silent;
  for (int k = 0; k < 8; ++k) {
    silent.push_back(std::make_unique<SilentConnection>(server.port(), "127.0.0." + std::to_string(2 + k / 2)));
  }
  for (int k = 0; k < 4; ++k) {
    silent.push_back(
        std::make_unique<SilentConnection>(ssh, "127.0.0." + std::to_string(6 + k / 2), "SSH-2.0-Half_Way\r\n"));
  }
  for (const auto& connection : silent) ASSERT_TRUE(connection->connected());
  ASSERT_TRUE(wait_until([&] { return server.children().size() == silent.size(); })) << server.log();

  // A third from one of those addresses is refused at once, with a line of its own.
  RawCaller third(server.port(), "127.0.0.2");
  EXPECT_TRUE(third.wait_for("Too many calls from your address are logging on at once")) << third.text();
  EXPECT_TRUE(server.wait_log("why=logon-address-limit")) << server.log();

  // A connection that hangs up before log-on gives its address's turn back.
  silent.erase(silent.begin(), silent.begin() + 2);  // both of 127.0.0.2
  ASSERT_TRUE(wait_until([&] { return server.children().size() == silent.size(); })) << server.log();
  {
    RawCaller again(server.port(), "127.0.0.2");
    EXPECT_TRUE(again.wait_for("What is your name?")) << again.text() << server.log();
  }

  // The honest callers get the prompt, and a node each when they give a name.
  RawCaller ann(server.port(), "127.0.0.10");
  ASSERT_TRUE(ann.wait_for("node 1 of 2")) << ann.text();
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text() << server.log();
  RawCaller bob(server.port(), "127.0.0.11");
  ASSERT_TRUE(bob.wait_for("node 2 of 2")) << bob.text();
  RawCaller cy(server.port(), "127.0.0.12");
  ASSERT_TRUE(cy.wait_for("What is your name?")) << cy.text();
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text() << server.log();
  EXPECT_TRUE(server.wait_log("logon node=1 ")) << server.log();
  EXPECT_TRUE(server.wait_log("logon node=2 ")) << server.log();
  EXPECT_EQ(server.log().find("why=busy"), std::string::npos) << server.log();

  // Only a caller who gave a name and found no node hears that all are busy.
  cy.send("Cy\r");
  EXPECT_TRUE(cy.wait_for("All 2 nodes are busy: please call again later.")) << cy.text();
  EXPECT_TRUE(cy.wait_closed());
  EXPECT_TRUE(server.wait_log("why=busy")) << server.log();
  EXPECT_EQ(count_of(server.log(), " logon "), 2u) << server.log();
}

TEST_F(Admission, ARefusedHandshakeHoldsNoNodeAndPageReloadsAreNoCalls) {
  NodeServer server(scratch, library, 1,
                    {"--listen", "127.0.0.1:0", "--listen-web", "127.0.0.1:0", "--web-root", GLIDRAN_WEB_ROOT,
                     "--max-per-address", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  const int web = server.port_of("web");

  // A handshake the listener refuses (version 8), its client still there.
  SilentConnection refused(web, "127.0.0.1",
                           "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n");
  ASSERT_TRUE(refused.connected());
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text() << server.log();

  // One call open from this address, --max-per-address 1: the page still loads, every time.
  int answered = 0;
  for (int reload = 0; reload < 20; ++reload) {
    const std::string answer = http_exchange(web, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
  }
  EXPECT_EQ(answered, 20) << server.log();
  EXPECT_EQ(server.log().find("why=address-limit"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace e2e
