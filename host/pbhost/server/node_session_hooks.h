// The session's hooks for a node of the server: the caller logs on at a
// prompt (or to an account) holding no node, the listener gives one once
// they gave a name, and the node table, the board's shared status,
// the console and the metrics hear of each step. Problems go to the
// sysop's log under the node's number.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "dos/folder_listings.h"
#include "host/pbhost/node/session_hooks.h"
#include "host/pbhost/server/board/node_status_file.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/control/console_node.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// With accounts, the log-on (name and password; none: the call ends).
using AccountLogOn = std::function<std::optional<LoggedOnCaller>(Caller& caller)>;

// What opening the caller's line learnt.
struct OpenedLine {
  bool plain = false;                      // the caller starts in plain mode
  bool screen_reader = false;              // the caller's terminal says a screen reader reads it
  std::chrono::milliseconds opened_in{0};  // at least one round trip to the caller
  std::string terminal_type;
};

class NodeSessionHooks final : public SessionHooks {
 public:
  using Clock = std::chrono::steady_clock;
  // Everything given must outlive the hooks; call's peer may change as the line opens,
  // and its node (0 while the caller logs on) is set when one is taken.
  // events: the event folder as a Unix path, empty when it has none.
  // account_log_on: empty without accounts, where the name typed is taken.
  NodeSessionHooks(const ServerSettings& options, NodeTable& table, NodeCall& call, ConsoleNode& console,
                   const NodeStatusWriter& shared_status, std::string events, Clock::time_point called,
                   AccountLogOn account_log_on, OpenedLine line);

  [[nodiscard]] ProbeNeeds probe_needs() const override;
  void terminal_settled(const TerminalTraits& settled) override;
  void adjust(CallerSettings& settings) override;
  [[nodiscard]] SysopNote note() override;
  void caller_opened(Caller& caller) override;
  [[nodiscard]] std::optional<LoggedOnCaller> log_on(Caller& caller) override;
  // Asks the listener over the claim line; the node's folder is made ready.
  [[nodiscard]] std::optional<NodeTaken> take_node(const std::string& user) override;
  void logged_on(const std::string& user) override;
  void messaging(MessengerSettings& settings) override;
  [[nodiscard]] dos::FolderListings* listings() override { return &listings_; }
  [[nodiscard]] NodeList node_list() override;
  void pex_failed(Caller& caller) override;
  // SIGHUP is the line's carrier; SIGTERM and SIGINT come from the system going down.
  [[nodiscard]] SessionEnd end_of_signal(int signo) const override;
  void hang_up(Caller& caller) override;
  void logging_off() override;
  void logged_off() override;

  // The node the log-on screen names: the one the caller will most likely get.
  [[nodiscard]] static int node_to_show(const NodeTable& table, const ServerSettings& options);

  // A call that is ending (its goodbye on its way, its node to be reaped)
  // is no call of its address any more; the peer stays for the log-off line.
  void no_longer_counted();

 private:
  void publish(const NodeEntry& entry);
  void clear_own_events();

  const ServerSettings& options_;
  NodeTable& table_;
  NodeCall& call_;
  ConsoleNode& console_;
  const NodeStatusWriter& shared_status_;
  std::string events_;
  Clock::time_point called_;
  AccountLogOn account_log_on_;
  OpenedLine line_;
  std::optional<std::string> charset_;  // once settled, for the node once taken
  // The event folder as the node last read it: the log-on's and log-off's
  // announcements reuse the read the node made around them.
  dos::FolderListings listings_;
};

}  // namespace pbhost
