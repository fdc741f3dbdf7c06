// A node's line to its caller, as the sysop's console reaches it: every
// byte the caller is sent also feeds a model of their screen, so that a
// sysop who starts to watch sees the screen at once and then follows it
// live; and the listener's orders (watch, hang up) are taken between keys.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/server/control/spy_feed.h"
#include "term/ansi_screen.h"

namespace pbhost {

struct WatchedNode {
  int node = 0;
  std::string peer;                              // for the log
  int channel_fd = -1;                           // the node's end of its line from the listener; taken over
  term::Charset charset = term::Charset::Cp437;  // of what the caller is sent
  std::function<void()> key_typed = {};
};

class WatchedConnection final : public Connection {
 public:
  WatchedConnection(std::unique_ptr<Connection> caller, WatchedNode node);
  ~WatchedConnection() override;
  WatchedConnection(const WatchedConnection&) = delete;
  WatchedConnection& operator=(const WatchedConnection&) = delete;

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return hung_up_ || caller_->ended(); }
  bool send(std::string_view bytes) override;
  bool ready_for_frame() override { return caller_->ready_for_frame(); }
  std::optional<WindowSize> window_size() const override { return caller_->window_size(); }
  bool take_resize() override { return caller_->take_resize(); }
  std::string terminal_type() const override { return caller_->terminal_type(); }
  TerminalTraits terminal_traits() const override { return caller_->terminal_traits(); }
  void tell_plain_mode(bool on) override { caller_->tell_plain_mode(on); }

  // The sysop ended this call from the console.
  bool hung_up_by_sysop() const { return hung_up_; }
  // The caller logged on and took a node.
  void set_node(int node) { node_.node = node; }

 private:
  void take_orders();
  void start_spy(int fd, const std::string& asked_by);
  void end_spy();
  void hang_up(const std::string& asked_by, const std::string& reason);
  // To the caller and to whoever watches.
  bool pass_on(std::string_view bytes);

  std::unique_ptr<Connection> caller_;
  WatchedNode node_;
  term::AnsiScreen screen_;
  std::unique_ptr<SpyFeed> spy_;
  std::chrono::steady_clock::time_point next_look_{};
  bool hung_up_ = false;
};

}  // namespace pbhost
