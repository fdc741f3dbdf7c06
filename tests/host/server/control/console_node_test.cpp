// The console's part of a node process: who is a sysop, the line the
// listener's orders reach, and what the log is told.
#include "host/pbhost/server/control/console_node.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "host/pbhost/server/control/node_channel.h"
#include "host/pbhost/server/server_settings.h"
#include "stderr_capture.h"

namespace pbhost {
namespace {

// A caller's line with keys waiting.
class KeyedLine final : public Connection {
 public:
  explicit KeyedLine(std::string keys) : keys_(std::move(keys)) {}
  // The wait time is ignored: an empty line answers nullopt at once, and since ended() stays false
  // that means no key yet and not a lost call.
  std::optional<unsigned char> read_key(int) override {
    if (keys_.empty()) return std::nullopt;
    const auto key = static_cast<unsigned char>(keys_[0]);
    keys_.erase(0, 1);
    return key;
  }
  bool ended() const override { return false; }
  bool send(std::string_view) override { return true; }

 private:
  std::string keys_;
};

TEST(ConsoleNode, KeysMarkTheTableAndTheSysopsHangUpIsHowTheCallEnded) {
  const ServerSettings options;
  NodeTable table(2);
  ASSERT_EQ(table.claim(std::time(nullptr)), 1);
  auto channel = make_node_channel();
  ASSERT_TRUE(channel);
  ConsoleNode node(options, table, {1, "telnet", "127.0.0.1:4000", channel->node_end});
  EXPECT_EQ(node.session_end(SessionEnd::Quit), SessionEnd::Quit);  // nothing watched yet
  auto line = node.watch(std::make_unique<KeyedLine>("ab"));
  // Wrapping the line must not count as a key; last_key stays 0 until one is read through the
  // wrapper.
  EXPECT_EQ(table.entry(1).last_key, 0);
  EXPECT_EQ(line->read_key(0), 'a');
  EXPECT_NE(table.entry(1).last_key, 0);
  EXPECT_EQ(node.session_end(SessionEnd::Quit), SessionEnd::Quit);

  ASSERT_TRUE(send_node_order(channel->listener_end, {NodeOrder::HangUp, "alice", "maintenance"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // orders are looked for now and then
  // The order lies in the channel until the node reads its line, so this read is what takes it and
  // writes the log line.
  const std::string log = stderr_of([&] { line->read_key(0); });
  EXPECT_NE(log.find(" hangup node=1 peer=127.0.0.1:4000 by=\"alice\" reason=\"maintenance\"\n"), std::string::npos)
      << log;
  // The session still reports Quit, but the hang-up taken from the channel overrides it. The two
  // earlier calls show that Quit passes unchanged without one.
  EXPECT_EQ(node.session_end(SessionEnd::Quit), SessionEnd::HangUpRequest);
  ::close(channel->listener_end);
}

TEST(ConsoleNode, AHangUpItsCallerAskedForIsLoggedWithWhoAndWhere) {
  const ServerSettings options;
  NodeTable table(3);
  // No channel is given here, as logging a hang-up sent to another node needs none.
  ConsoleNode node(options, table, {2, "ssh", "[::1]:2222"});
  node.logged_on("Ann");
  // Node 3 is the one hung up on. The asker is put together from the name given to logged_on and
  // this node's own number, 2.
  const std::string log = stderr_of([&] { node.hang_up_sent(3); });
  EXPECT_NE(log.find(" hangup node=3 by=\"Ann on node 2\"\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace pbhost
