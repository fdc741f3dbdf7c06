// An SSH connection over a loopback TCP pair, the test playing the client
// with libssh's client side.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "host/pbhost/caller/ssh/ssh_connection.h"
#include "tests/support/scratch.h"
#include "tests/support/tcp_pair.h"

namespace pbhost {
namespace {

using test_support::TcpPair;
using test_support::TempDir;

// The client's side of one call: blocking libssh on its own copy of the
// client's end, so that the pair still closes its own.
class Client {
 public:
  // The user name is arbitrary because the login uses no credentials. Turning off PROCESS_CONFIG
  // keeps libssh from reading the ssh configuration files of the machine, which could otherwise
  // change how the test connects.
  explicit Client(const TcpPair& pair) : session_(ssh_new()) {
    int fd = ::dup(pair.client());
    const int no = 0;
    ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_USER, "anyone at all");
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  }
  // The channel belongs to the session, so it has to be freed first; ssh_free would leave channel_
  // pointing at released memory.
  ~Client() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    ssh_free(session_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Logs in with no password and opens the session channel.
  bool log_in() {
    // These calls block until the server answers, so they must run while open_ssh_connection is at
    // work on another thread.
    if (ssh_connect(session_) != SSH_OK || ssh_userauth_none(session_, nullptr) != SSH_AUTH_SUCCESS) return false;
    channel_ = ssh_channel_new(session_);
    return channel_ != nullptr && ssh_channel_open_session(channel_) == SSH_OK;
  }
  // The terminal request goes before the shell request, so the type and the window size are
  // already with the server when the shell is asked for.
  bool call(const char* term, int cols, int rows) {
    return log_in() && ssh_channel_request_pty_size(channel_, term, cols, rows) == SSH_OK &&
           ssh_channel_request_shell(channel_) == SSH_OK;
  }
  ssh_session session() const { return session_; }
  // A request or data may wait in libssh until it is flushed.
  void flush() const { ssh_blocking_flush(session_, 1000); }
  ssh_channel channel() const { return channel_; }
  void type(const std::string& keys) const {
    ssh_channel_write(channel_, keys.data(), static_cast<uint32_t>(keys.size()));
    flush();
  }
  void resize(int cols, int rows) const {
    ssh_channel_change_pty_size(channel_, cols, rows);
    flush();
  }
  // One read of at most 4096 bytes. A timeout, the end of the data and an error all come back as
  // an empty string.
  std::string read(int timeout_ms) const {
    char buffer[4096];
    const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0, timeout_ms);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

 private:
  ssh_session session_;
  ssh_channel channel_ = nullptr;
};

class SshConnectionTest : public ::testing::Test {
 protected:
  // scratch has to be declared before key: members are built in the order of their declaration,
  // and the key file is made inside that folder.
  SshConnectionTest() : key(*ssh::load_or_make_host_key(scratch.file("host_key")).key) {}

  // The server's opening runs while the client plays its part.
  std::unique_ptr<Connection> open(TcpPair& pair, const std::function<void()>& client, SshSettings settings = {}) {
    // Both sides of the handshake wait for each other, so the server's half gets its own thread.
    // It borrows pair, settings and the key by reference, which holds because get() waits for it
    // before this method returns. A failed ASSERT in client leaves only that lambda, so the
    // opening is still collected.
    auto opening =
        std::async(std::launch::async, [&] { return open_ssh_connection(pair.release_server(), key, settings); });
    client();
    return opening.get();
  }

  TempDir scratch;
  ssh::HostKey key;
};

// Collects keys until 300 ms pass without one or the connection ends, so each call that drains a
// live connection costs that wait.
std::string keys_of(Connection& connection) {
  std::string keys;
  while (const auto key = connection.read_key(300)) keys += static_cast<char>(*key);
  return keys;
}

TEST_F(SshConnectionTest, PtyRequestGivesTypeAndWindowAndDataAreKeysWithNoTelnetLayer) {
  TcpPair pair;
  Client client(pair);
  const auto connection = open(pair, [&] { ASSERT_TRUE(client.call("xterm-256color", 100, 30)); });
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->terminal_type(), "xterm-256color");
  ASSERT_TRUE(connection->window_size());
  EXPECT_EQ(connection->window_size()->cols, 100);
  EXPECT_EQ(connection->window_size()->rows, 30);
  EXPECT_TRUE(connection->take_resize()) << "the first size counts as a change";
  EXPECT_FALSE(connection->take_resize());

  // The escape sequence of the cursor key vanishes as a whole, while the ESC with nothing behind
  // it stays a key. NUL after CR is kept too, which gives 6 + 3 = 9 bytes.
  client.type(std::string("a\xff\xfd\x01\r\0", 6) + "x\x1b[Ay\x1b");  // IAC DO is two keys here
  EXPECT_EQ(keys_of(*connection), std::string("a\xff\xfd\x01\r\0xy\x1b", 9));

  client.resize(132, 43);
  // No key is due. The read gives the connection time to take in the window change, which
  // take_resize then reports.
  EXPECT_FALSE(connection->read_key(300));
  EXPECT_TRUE(connection->take_resize());
  EXPECT_EQ(connection->window_size()->cols, 132);
  EXPECT_EQ(connection->window_size()->rows, 43);
  client.resize(132, 43);  // no change: no repaint
  EXPECT_FALSE(connection->read_key(300));
  EXPECT_FALSE(connection->take_resize());

  // The 0xFF must arrive single, as there is no telnet layer here to double it.
  ASSERT_TRUE(connection->send("\x1b[2J\xff frame"));
  EXPECT_TRUE(connection->ready_for_frame());
  EXPECT_EQ(client.read(2000), "\x1b[2J\xff frame");
  EXPECT_FALSE(connection->ended());
}

TEST_F(SshConnectionTest, EveryWayOfHangingUpIsCarrierLoss) {
  const std::vector<std::pair<const char*, std::function<void(Client&, TcpPair&)>>> hang_ups = {
      {"end of data",
       [](Client& c, TcpPair&) {
         ssh_channel_send_eof(c.channel());
         c.flush();
       }},
      {"channel closed",
       [](Client& c, TcpPair&) {
         ssh_channel_close(c.channel());
         c.flush();
       }},
      {"connection lost",
       [](Client& c, TcpPair& pair) {
         // shutdown ends the connection itself. Closing the descriptor of the pair would not be
         // enough, because the client's session holds a duplicate of it.
         c.flush();
         ::shutdown(pair.client(), SHUT_RDWR);
       }},
  };
  for (const auto& [name, hang_up] : hang_ups) {
    SCOPED_TRACE(name);
    TcpPair pair;
    Client client(pair);
    const auto connection = open(pair, [&] { ASSERT_TRUE(client.call("ansi", 80, 25)); });
    ASSERT_NE(connection, nullptr);
    // The key is flushed out before the hang-up, so the server has to deliver it first and report
    // the end only after it.
    client.type("k");
    hang_up(client, pair);
    EXPECT_EQ(connection->read_key(2000), 'k') << "keys sent before hanging up are kept";
    EXPECT_FALSE(connection->read_key(2000));
    EXPECT_TRUE(connection->ended());
  }
}

TEST_F(SshConnectionTest, WithoutAPtyThereIsNoTypeOrWindowAndACommandGetsTheBoardToo) {
  TcpPair pair;
  Client client(pair);
  const auto connection = open(pair, [&] {
    ASSERT_TRUE(client.log_in());
    // With no pty request there is nothing to take a type or size from. The exec request opens the
    // connection just as a shell request would, and what the client reads back is the text the
    // test sends.
    ASSERT_EQ(ssh_channel_request_exec(client.channel(), "rm -rf /"), SSH_OK);
  });
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->terminal_type(), "");
  EXPECT_FALSE(connection->window_size());
  ASSERT_TRUE(connection->send("menu"));
  EXPECT_EQ(client.read(2000), "menu");
}

TEST_F(SshConnectionTest, AnOpeningThatNeverReachesAShellGivesNoCaller) {
  // Each of these stops at a different stage: before any byte, at the protocol banner, after login
  // with a refused subsystem, and after the key exchange without a login.
  const std::vector<std::pair<const char*, std::function<void(Client&, TcpPair&)>>> openings = {
      {"silent client", [](Client&, TcpPair&) {}},
      {"not SSH at all", [](Client&, TcpPair& pair) { pair.client_send("GET / HTTP/1.0\r\n\r\n"); }},
      {"file transfer only",
       [](Client& c, TcpPair&) {
         ASSERT_TRUE(c.log_in());
         EXPECT_NE(ssh_channel_request_subsystem(c.channel(), "sftp"), SSH_OK);
       }},
      {"gone after the key exchange",
       [](Client& c, TcpPair& pair) {
         ASSERT_EQ(ssh_connect(c.session()), SSH_OK);
         ::shutdown(pair.client(), SHUT_RDWR);
       }},
  };
  for (const auto& [name, opening] : openings) {
    SCOPED_TRACE(name);
    TcpPair pair;
    Client client(pair);
    SshSettings settings;
    settings.opening_limit_ms = 1500;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(open(
                  pair, [&] { opening(client, pair); }, settings),
              nullptr);
    // The limit set above is 1.5 s. The wider bound of 5 s leaves room for a slow machine but
    // still catches an opening that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(SshConnectionTest, AWindowChangeFloodIsTakenInAtTheReadRate) {
  TcpPair pair;
  Client client(pair);
  SshSettings settings;
  settings.read_per_second = 1600;  // a window change costs 64: 25 a second after the burst
  const auto connection = open(
      pair, [&] { ASSERT_TRUE(client.call("xterm", 80, 25)); }, settings);
  ASSERT_NE(connection, nullptr);
  // Window changes that each name the order they were sent in.
  constexpr int kChanges = 20'000;
  // The size carries the number: change 12345 is sent as 346 columns by 13 rows, and taken_in
  // computes 345 + 1000 * 12 = 12345 again. The window sizes therefore tell how far the server has
  // read.
  for (int n = 1; n <= kChanges; ++n) ssh_channel_change_pty_size(client.channel(), 1 + n % 1000, 1 + n / 1000);
  // The wait is kept short because the server holds back its reading, so the flood may not drain
  // in full.
  ssh_blocking_flush(client.session(), 100);
  // read_key is what moves the input along; it has no keys to return here. An untouched opening
  // window of 80 by 25 would decode to 79 + 24000 = 24079, which the upper bound below refuses.
  const auto taken_in = [&](int ms) {
    for (int i = 0; i < ms / 100; ++i) connection->read_key(100);
    const auto window = connection->window_size();
    return window ? window->cols - 1 + 1000 * (window->rows - 1) : 0;
  };
  // libssh reads a batch of packets at a time: the first overdraws the
  // allowance, which is paid back before the next. Unbounded, the whole
  // flood is taken in within the first second.
  const int first = taken_in(1500);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, kChanges / 2);
  // At 25 changes a second, 1.5 s allow about 38. The bound of 200 leaves room for one batch that
  // overdraws the allowance.
  const int more = taken_in(1500) - first;
  EXPECT_LT(more, 200) << first << " taken in, then more";
}

TEST_F(SshConnectionTest, ACallerWhoStopsReadingSkipsFramesAndIsDroppedAtTheCap) {
  TcpPair pair(4096);
  Client client(pair);
  SshSettings settings;
  // The client reads nothing from here on, so output piles up until it passes these 16384 bytes.
  settings.max_backlog = 16 * 1024;
  const auto connection = open(
      pair, [&] { ASSERT_TRUE(client.call("xterm", 80, 25)); }, settings);
  ASSERT_NE(connection, nullptr);
  const std::string frame(1000, 'x');
  bool seen_not_ready = false;
  int frames = 0;
  // The loop ends at the first refused send. The limit of 1000 frames, a million bytes, makes a
  // server that never drops the caller fail the test instead of looping forever.
  for (; frames < 1000 && connection->send(frame); ++frames) {
    // ready_for_frame has to turn false while sends still succeed: that is the stage at which a
    // session can skip frames before the caller is lost.
    seen_not_ready = seen_not_ready || !connection->ready_for_frame();
  }
  EXPECT_TRUE(seen_not_ready);
  EXPECT_LT(frames, 1000) << "never dropped";
  EXPECT_TRUE(connection->ended());
  EXPECT_FALSE(connection->send("more"));
}

}  // namespace
}  // namespace pbhost
