// What a session asks of the place it runs in. The session's phases (open,
// log on, run, log off) are the same for every caller; these hooks are
// where a node of the server and the single local caller differ: who names
// the caller, who hears of the log-on and log-off, and where problems go.
// The session calls them in this order, from one thread:
//   open:    probe_needs, terminal_settled, adjust, note, caller_opened
//   log on:  log_on (may throw CarrierLost), take_node, logged_on
//   run:     messaging, listings, node_list, pex_failed, end_of_signal
//   log off: hang_up, logging_off, logged_off
// A call refused at log-on or lost during it skips run and the log-off's
// logging_off and logged_off.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dos/folder_listings.h"
#include "host/pbhost/caller/caller.h"
#include "host/pbhost/caller/terminal/terminal_probe.h"
#include "host/pbhost/metrics/session_end.h"
#include "host/pbhost/node/demo_menu.h"
#include "host/pbhost/node/node_messenger.h"

namespace pbhost {

// A caller logged on to their account: the name the other nodes see.
struct LoggedOnCaller {
  std::string name;
  bool sysop = false;        // may have other nodes hung up
  bool plain = false;        // the plain mode the account chose last
  bool less_motion = false;  // and its less motion
  // Keeps the caller's plain mode and less motion for the next call, when either changed.
  std::function<void(bool plain, bool less_motion)> keep_modes = {};
};

// The node a caller who gave a name is on; 0 and what they are told
// instead when there is none.
struct NodeTaken {
  int node = 0;
  std::string refusal;
};

class SessionHooks {
 public:
  virtual ~SessionHooks() = default;

  // What the line must ask the caller's terminal.
  [[nodiscard]] virtual ProbeNeeds probe_needs() const = 0;
  // Once the session knows what the caller's terminal reads.
  virtual void terminal_settled(const TerminalTraits& settled) = 0;
  // The caller's key rate and who hears of keys typed.
  virtual void adjust(CallerSettings& settings) = 0;
  // Where the session's problems go: the sysop's log, or standard error.
  [[nodiscard]] virtual SysopNote note() = 0;
  // The caller's start: plain mode, a screen reader.
  virtual void caller_opened(Caller& caller) = 0;

  // The caller's name (and account); none: refused, the call ends.
  [[nodiscard]] virtual std::optional<LoggedOnCaller> log_on(Caller& caller) = 0;
  // A caller logging on holds no node: the one taken once they gave a name.
  // None: the caller is on the node the settings name from the start.
  [[nodiscard]] virtual std::optional<NodeTaken> take_node(const std::string& user) = 0;
  virtual void logged_on(const std::string& user) = 0;

  // The messenger's view of the other nodes.
  virtual void messaging(MessengerSettings& settings) = 0;
  // The event folder as last read; null: read it afresh.
  [[nodiscard]] virtual dos::FolderListings* listings() = 0;
  [[nodiscard]] virtual NodeList node_list() = 0;
  // The PEX could not be run; the log will have why.
  virtual void pex_failed(Caller& caller) = 0;
  // Why a caller lost to this signal (never 0) is gone.
  [[nodiscard]] virtual SessionEnd end_of_signal(int signo) const = 0;

  // Gives the caller's line back.
  virtual void hang_up(Caller& caller) = 0;
  virtual void logging_off() = 0;  // before the log-off is announced
  virtual void logged_off() = 0;   // after
};

}  // namespace pbhost
