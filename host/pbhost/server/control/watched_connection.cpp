/*
 * Stands between a node and its caller's connection so that the sysop can watch or end the call.
 * Output runs through pass_on() to the screen model, the caller and then a watcher. Input runs
 * through read_key(), which is also where orders are picked up, so a node that reads no keys takes
 * none. Once hung_up_ is set, no more keys are read and send() refuses.
 */
#include "host/pbhost/server/control/watched_connection.h"

#include <unistd.h>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/control/node_channel.h"
#include "term/tty.h"

namespace pbhost {

namespace {

// Orders wait at most this long between two keys being read; looking more
// often would only cost a poll for every key the PEX asks for.
constexpr std::chrono::milliseconds kOrderLookInterval{50};

}  // namespace

WatchedConnection::WatchedConnection(std::unique_ptr<Connection> caller, WatchedNode node)
    : caller_(std::move(caller)), node_(std::move(node)), screen_(node_.charset) {}

WatchedConnection::~WatchedConnection() {
  // Ends the watch first, so that its end is logged when the call is over.
  end_spy();
  if (node_.channel_fd >= 0) ::close(node_.channel_fd);
}

std::optional<unsigned char> WatchedConnection::read_key(int timeout_ms) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= next_look_) {
    next_look_ = now + kOrderLookInterval;
    // Comes before the test of hung_up_, so a hang-up taken here already ends this read.
    take_orders();
    if (spy_ && spy_->check_gone()) end_spy();
  }
  if (hung_up_) return std::nullopt;
  const auto key = caller_->read_key(timeout_ms);
  if (key && node_.key_typed) node_.key_typed();
  return key;
}

bool WatchedConnection::send(std::string_view bytes) {
  if (hung_up_) return false;
  return pass_on(bytes);
}

bool WatchedConnection::pass_on(std::string_view bytes) {
  // The model is fed first: the screen handed to the watcher's copy already includes these bytes.
  screen_.feed(bytes);
  const bool sent = caller_->send(bytes);
  if (spy_) {
    spy_->copy(bytes, screen_);
    if (!spy_->open()) end_spy();
  }
  // The result is the caller's alone; a lost watcher ends the watch, not the call.
  return sent;
}

void WatchedConnection::take_orders() {
  if (node_.channel_fd < 0) return;
  while (auto order = receive_node_order(node_.channel_fd)) {
    if (order->order == NodeOrder::Spy) {
      start_spy(order->fd, order->asked_by);
    } else {
      hang_up(order->asked_by, order->reason);
    }
  }
}

void WatchedConnection::start_spy(int fd, const std::string& asked_by) {
  // One watcher at a time. The descriptor came with the order, so a refused one has to be closed
  // here.
  if (spy_) {
    term::write_all(fd, "error\nNode " + std::to_string(node_.node) + " is being watched already.\n");
    ::close(fd);
    return;
  }
  spy_ = std::make_unique<SpyFeed>(fd, node_.charset);
  spy_->start(screen_);
  write_log({.event = "spy", .node = node_.node, .peer = node_.peer, .by = asked_by});
}

void WatchedConnection::end_spy() {
  if (!spy_) return;
  spy_.reset();
  write_log({.event = "spy-end", .node = node_.node, .peer = node_.peer});
}

void WatchedConnection::hang_up(const std::string& asked_by, const std::string& reason) {
  if (hung_up_) return;
  write_log({.event = "hangup", .node = node_.node, .peer = node_.peer, .by = asked_by, .reason = reason});
  // Resets the colours, clears the screen and homes the cursor, so the goodbye does not land amid
  // what was drawn before.
  std::string goodbye = "\x1b[0m\x1b[2J\x1b[H\r\n The sysop has ended your call";
  goodbye += reason.empty() ? "." : ": " + reason;
  pass_on(goodbye + "\r\n Goodbye, and please call again later.\r\n");
  hung_up_ = true;
}

}  // namespace pbhost
