#include "host/pbhost/node/session.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/pc_colours.h"
#include "host/pbhost/node/demo_menu.h"
#include "host/pbhost/node/logon_prompt.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/caller/terminal/terminal_probe.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/node/window_notice.h"
#include "host/pbhost/runtime/pex_run.h"
#include "host/pbhost/testmode/screen_dump.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerSecond = 1'000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;

void complain(const std::string& message) { report_problem("session", message); }

// A single caller's set-up problems on standard error; held back until the
// screen is given back when standard error is the caller's own terminal.
class StderrNotes {
 public:
  StderrNotes() : hold_(::isatty(STDERR_FILENO) == 1) {}
  ~StderrNotes() { flush(); }
  void note(std::string_view detail) {
    if (hold_) {
      held_.emplace_back(detail);
    } else {
      complain(std::string(detail));
    }
  }
  void flush() {
    for (const auto& line : held_) complain(line);
    held_.clear();
  }

 private:
  bool hold_;
  std::vector<std::string> held_;
};

bool write_screen_file(const std::string& path, const term::AnsiScreen& screen) {
  std::ofstream out(path, std::ios::binary);
  out << screen_dump(screen.grid());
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
SessionEnd lost_end(const Caller& caller, bool on_node) {
  if (caller.time_up()) return SessionEnd::TimeUp;
  if (caller.deadline_passed()) return SessionEnd::LogonTimeout;
  if (caller.hung_up()) return SessionEnd::HangUpRequest;
  if (caller.idle_expired()) return SessionEnd::Idle;
  const int signo = hangup_signal_number();
  // A node's SIGHUP is its line's carrier; SIGTERM and SIGINT come from the system going down.
  if (on_node && (signo == SIGTERM || signo == SIGINT)) return SessionEnd::Shutdown;
  return SessionEnd::CallerDropped;
}

// The last words to a caller whose line is still there.
void say_goodbye(Caller& caller, SessionEnd end, const NodeSettings& options) {
  const int idle_minutes = options.idle_minutes.value_or(0);
  std::string notice;
  if (end == SessionEnd::LogonTimeout) {
    notice = "You have not given your name within " + std::to_string(options.logon_seconds) + " seconds: goodbye.";
  } else if (end == SessionEnd::Idle) {
    notice = "You have typed nothing for " + std::to_string(idle_minutes) + (idle_minutes == 1 ? " minute" : " minutes") +
             ": goodbye.";
  } else if (end == SessionEnd::Shutdown) {
    notice = "The system is going down now. Goodbye, and please call again later.";
  } else if (end == SessionEnd::TimeUp) {
    notice = "Your time here is up: back to your BBS you go. Thanks for calling!";
  } else {
    return;
  }
  caller.set_color(glidran::pc::kLightGrey);
  caller.text("\f\n " + notice + "\n");
}

// The PEX could not be run: the sysop's log has why.
void say_out_of_order(Caller& caller) {
  caller.set_color(glidran::pc::kLightGrey);
  caller.text("\f\n Sorry: this board is out of order just now. Please call again later.\n");
}

}  // namespace

std::string_view session_end_word(SessionEnd end) {
  switch (end) {
    case SessionEnd::Quit: return "quit";
    case SessionEnd::CallerDropped: return "dropped";
    case SessionEnd::Idle: return "idle";
    case SessionEnd::HangUpRequest: return "hangup-request";
    case SessionEnd::Shutdown: return "shutdown";
    case SessionEnd::TimeUp: return "time-up";
    case SessionEnd::Failed: return "failed";
    case SessionEnd::NoCall: return "no-call";
    case SessionEnd::LogonTimeout: return "logon-timeout";
    case SessionEnd::LogonRefused: return "logon-refused";
  }
  return "";
}

SessionResult serve_session(const NodeSettings& options, Connection& line, const NodeService* node) {
  Trace trace;
  if (!options.trace_path.empty() && !trace.open(options.trace_path)) {
    complain("cannot write the trace file " + options.trace_path + ": " + std::strerror(errno));
    return {1, SessionEnd::Failed};
  }
  dos::DriveTable drives;
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);

  CallerSettings settings;
  settings.virtual_clock = options.virtual_clock;
  settings.keys = options.keys;
  settings.max_time_ms = options.max_time_ms;
  // A node's caller may have to be asked what their terminal reads; the command line settles it first.
  const auto probed = open_probed_line(line, {.charset = node && !options.charset,
                                              .line_editing = node && options.line_editing,
                                              .bound_ms = node ? probe_bound_ms(node->line_opened_in) : 0});
  Connection& connection = *probed;
  const TerminalTraits terminal = connection.terminal_traits();
  settings.charset = options.charset.value_or(terminal.charset);
  settings.line_editing = options.line_editing && terminal.line_editing;
  if (node && node->terminal_settled) node->terminal_settled({settings.charset, settings.line_editing});
  const int idle_minutes = options.idle_minutes.value_or(0);
  if (idle_minutes > 0) settings.idle_limit_ms = idle_minutes * kMsPerMinute;
  if (node) settings.key_rate = options.key_rate;

  StderrNotes stderr_notes;
  const SysopNote note = node ? node->note : SysopNote([&](std::string_view, std::string_view detail) {
    stderr_notes.note(detail);
  });
  const auto note_all = [&](const std::vector<std::string>& problems) {
    for (const auto& problem : problems) note("notice", problem);
  };
  if (node) settings.keys_seen = node->keys_seen;

  catch_hangup_signals();
  Caller caller(settings, connection);
  caller.set_plain(node && node->plain);
  caller.set_screen_reader(node && node->screen_reader);
  if (options.time_limit_ms) caller.set_time_limit(*options.time_limit_ms);
  std::string user = options.user;
  bool sysop = false;
  std::optional<LoggedOnCaller> account;
  NodeSettings placed = options;  // a node's caller learns the node at log-on
  if (node) {
    if (options.logon_seconds > 0) caller.set_deadline(caller.now_ms() + options.logon_seconds * kMsPerSecond);
    try {
      if (node->log_on) {
        account = node->log_on(caller);
        if (!account) {
          caller.finish();
          return {0, SessionEnd::LogonRefused};
        }
        user = account->name;
        sysop = account->sysop;
        if (account->plain) caller.set_plain(true);
        if (account->less_motion) caller.set_less_motion(true);
      } else {
        const int shown = node->node_to_show ? node->node_to_show() : options.node;
        user = ask_logon_name(caller, shown, options.nodes, options.board, kNoAccountsNote);
      }
    } catch (const CarrierLost&) {
      const SessionEnd end = lost_end(caller, true);
      say_goodbye(caller, end, options);
      caller.finish();
      return {0, end};
    }
    caller.set_deadline(std::nullopt);
    if (node->take_node) {
      const NodeTaken taken = node->take_node(user);
      if (taken.node == 0) {
        caller.text(" " + taken.refusal + "\n");
        caller.finish();
        return {0, SessionEnd::NoCall};
      }
      placed = settings_on_node(options, taken.node);
    }
    node->logged_on(user);
  }
  const std::string host_dir = node_host_dir(placed.host_dir, placed.node);
  Host host(caller, trace, drives, HostData{placed.node, placed.nodes, host_dir});
  MessengerSettings messaging{placed.node, placed.nodes, user, placed.event_dir, host_dir, placed.peers,
                              node ? node->roster : nullptr};
  if (node) {
    messaging.draft_dir = node->draft_dir;
    messaging.may_hang_up_others = sysop;
    messaging.hang_up_sent = node->hang_up_sent;
  }
  const NodeMessenger messenger(std::move(messaging), drives, options.announced_nodes);

  std::string error;
  SessionEnd end = SessionEnd::Quit;
  try {
    note_all(messenger.announce(EventKind::LogOn, node ? node->listings : nullptr));
    notice_small_window(caller, connection);
    error = serve_caller(placed, host, messenger, node ? node->node_list : NodeList{}, note);
    if (!error.empty() && node) say_out_of_order(caller);
  } catch (const CarrierLost&) {
    trace.line("carrier_lost");
  }
  if (!caller.connected()) {
    // The PEX's run ends quietly when the caller is lost during it.
    end = lost_end(caller, node != nullptr);
    if (end == SessionEnd::TimeUp) trace.line("time_up");
    say_goodbye(caller, end, options);
  }
  // A single caller's run ended by a signal leaves the shell's prompt below the screen.
  caller.finish(!node && hangup_signal_number() != 0);
  if (account && account->keep_modes &&
      (caller.plain() != account->plain || caller.chose_less_motion() != account->less_motion)) {
    account->keep_modes(caller.plain(), caller.chose_less_motion());
  }
  if (node) node->logging_off();
  note_all(messenger.announce(EventKind::LogOff, node ? node->listings : nullptr));
  if (node) node->logged_off();
  stderr_notes.flush();

  if (!options.screen_path.empty() && !write_screen_file(options.screen_path, caller.sent_screen())) {
    complain("cannot write the screen file " + options.screen_path);
    if (error.empty()) return {1, SessionEnd::Failed};
  }
  if (error.empty()) return {0, end};
  note("pex", error);
  return {1, SessionEnd::Failed};
}

int run_session(const NodeSettings& options, Connection& connection) {
  return serve_session(options, connection, nullptr).status;
}

}  // namespace pbhost
