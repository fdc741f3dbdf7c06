// A telnet connection over a loopback TCP pair, the test playing the client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/telnet/telnet_codes.h"
#include "tests/support/tcp_pair.h"

namespace pbhost {
namespace {

using test_support::TcpPair;
using namespace telnet;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string keys_of(Connection& connection) {
  std::string keys;
  while (const auto key = connection.read_key(200)) keys += static_cast<char>(*key);
  return keys;
}

const std::string kOpening =
    bytes({kIac, kWill, kOptEcho,   kIac, kWill, kOptSga,  kIac, kDo, kOptSga,         kIac, kWill, kOptBinary,
           kIac, kDo,   kOptBinary, kIac, kDo,   kOptNaws, kIac, kDo, kOptTerminalType});
const std::string kSendTerminalType = bytes({kIac, kSb, kOptTerminalType, kTtypeSend, kIac, kSe});

TEST(TelnetConnection, NegotiatesWindowAndTerminalTypeAndPassesOnlyKeys) {
  TcpPair pair;
  // The client's answers may be on their way before the opening: they are read all the same.
  pair.client_send(bytes({kIac,     kWill, kOptNaws,
                          kIac,     kSb,   kOptNaws,
                          0,        100,   0,
                          30,       kIac,  kSe,
                          kIac,     kWill, kOptTerminalType,
                          kIac,     kSb,   kOptTerminalType,
                          kTtypeIs, 'S',   'y',
                          'n',      'c',   'T',
                          'E',      'R',   'M',
                          kIac,     kSe}) +
                   bytes({'a', kIac, kIac, '\r', '\n', kIac, 241, 'b', kIac, kDo, kOptEcho, '\r', 0}) +
                   "x\x1b[Ay\x1b");  // a cursor key is dropped whole, ESC at the end is the key
  const auto connection = open_telnet_connection(pair.release_server(), {});
  EXPECT_EQ(pair.client_read(2000, kOpening.size() + kSendTerminalType.size()), kOpening + kSendTerminalType);
  ASSERT_TRUE(connection->window_size());
  EXPECT_EQ(connection->window_size()->cols, 100);
  EXPECT_EQ(connection->window_size()->rows, 30);
  EXPECT_EQ(connection->terminal_type(), "syncterm");
  EXPECT_EQ(keys_of(*connection), bytes({'a', 0xFF, '\r', 'b', '\r', 'x', 'y', 0x1B}));
  EXPECT_EQ(pair.client_read(100), "");  // the confirmation DO ECHO got no answer
  EXPECT_FALSE(connection->ended());
}

TEST(TelnetConnection, ARawTcpClientThatAnswersNothingStillGetsIn) {
  TcpPair pair;
  pair.client_send("q");
  const auto connection = open_telnet_connection(pair.release_server(), {});
  EXPECT_EQ(pair.client_read(2000, kOpening.size()), kOpening);
  EXPECT_FALSE(connection->window_size());
  EXPECT_EQ(connection->terminal_type(), "");
  EXPECT_EQ(keys_of(*connection), "q");
}

TEST(TelnetConnection, ADoorSocketGetsNoOpeningAndOutputHasIacDoubledAndItsBbsKeepsTheLine) {
  TcpPair pair;
  {
    // The door inherits a descriptor of the BBS's socket.
    const auto connection = open_telnet_connection(::dup(pair.server()), {TelnetStart::AlreadyNegotiated});
    EXPECT_TRUE(connection->send(bytes({'a', 0xFF, 'b', 0xFF, 0xFF})));
    EXPECT_EQ(pair.client_read(2000, 8), bytes({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF, 0xFF, 0xFF}));
  }
  EXPECT_EQ(pair.client_read(200), "");  // no end of stream: the caller is still the BBS's
  EXPECT_EQ(::send(pair.server(), "menu", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(pair.client_read(2000, 4), "menu");
}

TEST(TelnetConnection, TheCallerHangingUpEndsInputAndOutput) {
  TcpPair pair;
  const auto connection = open_telnet_connection(pair.release_server(), {TelnetStart::AlreadyNegotiated});
  pair.client_send("k");
  pair.close_client();
  EXPECT_EQ(connection->read_key(1000), 'k');  // what was typed before still counts
  EXPECT_FALSE(connection->read_key(1000));
  EXPECT_TRUE(connection->ended());
  bool sent = true;
  for (int i = 0; i < 100 && sent; ++i) {
    sent = connection->send("frame");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(sent);
}

// A caller who never reads: sends succeed until the backlog passes the cap.
TEST(TelnetConnection, ACallerWhoLeavesTooMuchUnreadIsDropped) {
  TcpPair pair(4096);
  TelnetSettings settings{TelnetStart::AlreadyNegotiated, 32 * 1024};
  const auto connection = open_telnet_connection(pair.release_server(), settings);
  const std::string chunk(4096, 'x');
  std::size_t accepted = 0;
  while (accepted < 4 * 1024 * 1024 && connection->send(chunk)) accepted += chunk.size();
  EXPECT_LT(accepted, 4u * 1024 * 1024);
  EXPECT_FALSE(connection->send("more"));
  EXPECT_FALSE(connection->read_key(1000));
  EXPECT_TRUE(connection->ended());  // the session sees a lost caller
}

TEST(TelnetConnection, ACallerWhoTakesNothingForLongIsDroppedEvenUnderTheCap) {
  TcpPair pair(4096);
  TelnetSettings settings{TelnetStart::AlreadyNegotiated, std::size_t{1} << 30, 300};
  const auto connection = open_telnet_connection(pair.release_server(), settings);
  EXPECT_TRUE(connection->send(std::string(256 * 1024, 'x')));
  EXPECT_FALSE(connection->ready_for_frame());
  bool sent = true;
  for (int i = 0; i < 200 && sent; ++i) {  // 10 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    connection->ready_for_frame();
    sent = connection->send("x");
  }
  EXPECT_FALSE(sent);
}

TEST(TelnetConnection, TheLastBytesReachTheCallerAfterTheConnectionEnds) {
  TcpPair pair(4096);  // part of the output is still in the server's socket at the end
  const int server = pair.server();
  pair.client_send(bytes({kIac, kWont, kOptNaws, kIac, kWont, kOptTerminalType}));
  {
    const auto connection = open_telnet_connection(pair.release_server(), {});
    pair.client_send("typed but never read");  // unread input must not reset the line at close
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(connection->send(std::string(12000, 'g') + "bye"));
  }
  const std::string got = pair.client_read_to_end(5000);
  EXPECT_EQ(got.size(), kOpening.size() + 12003u);
  EXPECT_EQ(got.substr(got.size() - 3), "bye");
  EXPECT_EQ(::fcntl(server, F_GETFD), -1);  // the socket was closed
}

}  // namespace
}  // namespace pbhost
