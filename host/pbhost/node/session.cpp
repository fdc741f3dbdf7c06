/*
 * Takes one caller through open, log-on, run and log-off, and turns the way they left into a
 * SessionEnd. Session keeps what the phases share: open builds the connection and the Caller,
 * log_on adds the account, the node and the Host, run adds the messenger, and log_off uses them to
 * announce the departure and write the screen file. The phases must run in that order, since the
 * later ones read members the earlier ones filled. A lost caller shows as CarrierLost or as a
 * Caller no longer connected, and lost_end then finds out why.
 */
#include "host/pbhost/node/session.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "common/pc_colours.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/caller/terminal/terminal_probe.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/node/demo_menu.h"
#include "host/pbhost/node/local_session_hooks.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/node/window_notice.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/runtime/pex_run.h"
#include "host/pbhost/testmode/screen_dump.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerSecond = 1'000;
// 64 bits wide, since 1'000'000 minutes, the most --idle-minutes takes, are 60'000'000'000 ms and
// do not fit in 32.
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;

void complain(const std::string& message) { report_problem("session", message); }

bool write_screen_file(const std::string& path, const term::AnsiScreen& screen) {
  std::ofstream out(path, std::ios::binary);
  out << screen_dump(screen.grid());
  // Flushing first brings a write error into the stream's state before it is tested; a file that
  // could not be opened fails here too.
  return static_cast<bool>(out.flush());
}

MenuLook menu_look(const NodeSettings& options) {
  return MenuLook{options.board.name, options.board.colours, !options.door32_path.empty()};
}

// Runs the PEX once, or the demo menu around it; the error, if any.
std::string serve_caller(const NodeSettings& options, Host& host, const NodeMessenger& messenger,
                         const NodeList& node_list, const SysopNote& note) {
  if (!options.menu) return run_pex(host, options.pex_path, options.pex_args).error;
  return run_demo_menu(host, messenger, options.pex_path, options.pex_args, node_list, menu_look(options), note);
}

// Why the caller is gone, once the session has lost them.
SessionEnd lost_end(const Caller& caller, const SessionHooks& hooks) {
  // The first reason that holds wins, so the order ranks them: a caller whose time is up and who
  // was also idle ends as TimeUp. A signal is looked at last, and without one the caller counts as
  // having dropped the line.
  if (caller.time_up()) return SessionEnd::TimeUp;
  if (caller.deadline_passed()) return SessionEnd::LogonTimeout;
  if (caller.hung_up()) return SessionEnd::HangUpRequest;
  if (caller.idle_expired()) return SessionEnd::Idle;
  const int signo = hangup_signal_number();
  return signo == 0 ? SessionEnd::CallerDropped : hooks.end_of_signal(signo);
}

// The last words to a caller whose line is still there.
void say_goodbye(Caller& caller, SessionEnd end, const NodeSettings& options) {
  const int idle_minutes = options.idle_minutes.value_or(0);
  std::string notice;
  if (end == SessionEnd::LogonTimeout) {
    notice = "You have not given your name within " + std::to_string(options.logon_seconds) + " seconds: goodbye.";
  } else if (end == SessionEnd::Idle) {
    notice = "You have typed nothing for " + std::to_string(idle_minutes) +
             (idle_minutes == 1 ? " minute" : " minutes") + ": goodbye.";
  } else if (end == SessionEnd::Shutdown) {
    notice = "The system is going down now. Goodbye, and please call again later.";
  } else if (end == SessionEnd::TimeUp) {
    notice = "Your time here is up: back to your BBS you go. Thanks for calling!";
  } else {
    // Other ends, a dropped line or a hang-up request among them, get no notice.
    return;
  }
  caller.set_color(glidran::pc::kLightGrey);
  caller.text("\f\n " + notice + "\n");
}

// One session's state: what the open phase makes, the others use.
class Session {
 public:
  // options and hooks are kept as references and must outlive the session; placed_ is a copy,
  // which log_on may replace.
  Session(const NodeSettings& options, SessionHooks& hooks) : options_(options), hooks_(hooks), placed_(options) {}

  // The trace and the caller's line; Failed when it cannot.
  std::optional<SessionEnd> open(Connection& line) {
    if (!options_.trace_path.empty() && !trace_.open(options_.trace_path)) {
      complain("cannot write the trace file " + options_.trace_path + ": " + std::strerror(errno));
      return SessionEnd::Failed;
    }
    for (const auto& [letter, dir] : options_.drives) drives_.map(letter, dir);

    settings_.virtual_clock = options_.virtual_clock;
    settings_.keys = options_.keys;
    settings_.max_time_ms = options_.max_time_ms;
    connection_ = open_probed_line(line, hooks_.probe_needs());
    const TerminalTraits terminal = connection_->terminal_traits();
    settings_.charset = options_.charset.value_or(terminal.charset);
    // Either side can switch it off: the option or the terminal.
    settings_.line_editing = options_.line_editing && terminal.line_editing;
    hooks_.terminal_settled({settings_.charset, settings_.line_editing});
    const int idle_minutes = options_.idle_minutes.value_or(0);
    if (idle_minutes > 0) settings_.idle_limit_ms = idle_minutes * kMsPerMinute;
    // After the defaults, so that the hooks have the last word, and before the Caller is built
    // from settings_.
    hooks_.adjust(settings_);
    note_ = hooks_.note();

    catch_hangup_signals();
    Caller& caller = caller_.emplace(settings_, *connection_);
    hooks_.caller_opened(caller);
    if (options_.time_limit_ms) caller.set_time_limit(*options_.time_limit_ms);
    return std::nullopt;
  }

  // The caller's name, their node and the PEX's host; an end when the call is over without them.
  std::optional<SessionEnd> log_on() {
    Caller& caller = *caller_;
    try {
      auto account = hooks_.log_on(caller);
      if (!account) {
        caller.finish();
        return SessionEnd::LogonRefused;
      }
      account_ = std::move(*account);
      if (account_.plain) caller.set_plain(true);
      if (account_.less_motion) caller.set_less_motion(true);
    } catch (const CarrierLost&) {
      const SessionEnd end = lost_end(caller, hooks_);
      say_goodbye(caller, end, options_);
      caller.finish();
      return end;
    }
    // The name is given: a deadline left running could still end the call as LogonTimeout.
    caller.set_deadline(std::nullopt);
    if (const auto taken = hooks_.take_node(account_.name)) {
      if (taken->node == 0) {
        caller.text(" " + taken->refusal + "\n");
        caller.finish();
        return SessionEnd::NoCall;
      }
      placed_ = settings_on_node(options_, taken->node);
    }
    // placed_ must be final here: the Host and the messenger both take this directory, built with
    // the number of the node taken and not the one in options_.
    host_dir_ = node_host_dir(placed_.host_dir, placed_.node);
    host_.emplace(caller, trace_, drives_, HostData{placed_.node, placed_.nodes, host_dir_});
    hooks_.logged_on(account_.name);
    return std::nullopt;
  }

  // The PEX or the menu, until the caller quits or is lost.
  SessionEnd run() {
    Caller& caller = *caller_;
    // Filled by position, so the order must match the fields of MessengerSettings.
    MessengerSettings messaging{placed_.node,      placed_.nodes, account_.name,
                                placed_.event_dir, host_dir_,     placed_.peers};
    messaging.may_hang_up_others = account_.sysop;
    // Last step before the messenger takes the settings over, so the hooks can still change the
    // rights and the peers set above.
    hooks_.messaging(messaging);
    messenger_.emplace(std::move(messaging), drives_, options_.announced_nodes);

    SessionEnd end = SessionEnd::Quit;
    try {
      announce(EventKind::LogOn);
      notice_small_window(caller, *connection_);
      error_ = serve_caller(placed_, *host_, *messenger_, hooks_.node_list(), note_);
      if (!error_.empty()) hooks_.pex_failed(caller);
    } catch (const CarrierLost&) {
      trace_.line("carrier_lost");
    }
    // Both ways of losing the caller meet here: the exception caught above and a run that just
    // returned. With a caller still connected the end stays Quit.
    if (!caller.connected()) {
      // The PEX's run ends quietly when the caller is lost during it.
      end = lost_end(caller, hooks_);
      if (end == SessionEnd::TimeUp) trace_.line("time_up");
      say_goodbye(caller, end, options_);
    }
    return end;
  }

  // The line given back, the other nodes told; how the session ended.
  SessionEnd log_off(SessionEnd end) {
    Caller& caller = *caller_;
    hooks_.hang_up(caller);
    // keep_modes may be empty, and calling an empty std::function would throw.
    if (account_.keep_modes &&
        (caller.plain() != account_.plain || caller.chose_less_motion() != account_.less_motion)) {
      account_.keep_modes(caller.plain(), caller.chose_less_motion());
    }
    hooks_.logging_off();
    announce(EventKind::LogOff);
    hooks_.logged_off();

    if (!options_.screen_path.empty() && !write_screen_file(options_.screen_path, caller.sent_screen())) {
      complain("cannot write the screen file " + options_.screen_path);
      end = SessionEnd::Failed;
    }
    // Tested after the log-off work, so the other nodes are told even when the PEX could not run;
    // Failed then replaces the end passed in.
    if (error_.empty()) return end;
    note_("pex", error_);
    return SessionEnd::Failed;
  }

 private:
  // Needs messenger_, which run() makes before its first notice.
  void announce(EventKind kind) {
    for (const auto& problem : messenger_->announce(kind, hooks_.listings())) note_("notice", problem);
  }

  const NodeSettings& options_;
  SessionHooks& hooks_;
  NodeSettings placed_;  // options_ on the node taken at log-on
  Trace trace_;
  // Declared before messenger_, which holds a reference to it: members are destroyed in reverse
  // order.
  dos::DriveTable drives_;
  CallerSettings settings_;
  std::unique_ptr<Connection> connection_;
  SysopNote note_;
  std::optional<Caller> caller_;
  std::string host_dir_;
  std::optional<Host> host_;
  LoggedOnCaller account_;
  std::optional<NodeMessenger> messenger_;
  std::string error_;  // why the PEX could not run
};

}  // namespace

int session_status(SessionEnd end) { return end == SessionEnd::Failed ? 1 : 0; }

SessionEnd serve_session(const NodeSettings& options, Connection& line, SessionHooks& hooks) {
  Session session(options, hooks);
  if (const auto failed = session.open(line)) return *failed;
  // An early end must not reach log_off, which announces through messenger_: that does not exist
  // until run().
  if (const auto over = session.log_on()) return *over;
  return session.log_off(session.run());
}

int run_session(const NodeSettings& options, Connection& connection) {
  LocalSessionHooks hooks(options);
  return session_status(serve_session(options, connection, hooks));
}

}  // namespace pbhost
