#include "host/pbhost/bbs/session.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/pc_colours.h"
#include "host/pbhost/bbs/demo_menu.h"
#include "host/pbhost/bbs/logon_prompt.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/bbs/node_messenger.h"
#include "host/pbhost/bbs/window_notice.h"
#include "host/pbhost/runtime/pex_run.h"
#include "host/pbhost/testmode/screen_dump.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerMinute = 60'000;

void complain(const std::string& message) { std::fprintf(stderr, "pbhost: %s\n", message.c_str()); }

void complain_all(const std::vector<std::string>& messages) {
  for (const auto& message : messages) complain(message);
}

bool write_screen_file(const std::string& path, const term::AnsiScreen& screen) {
  std::ofstream out(path, std::ios::binary);
  out << screen_dump(screen.grid());
  return static_cast<bool>(out.flush());
}

// Runs the PEX once, or the demo menu around it; the error, if any.
// Problems with the log-on notices are the menu's first news, or else the sysop's.
std::string serve_caller(const HostOptions& options, Host& host, const NodeMessenger& messenger,
                         const std::vector<std::string>& logon_problems, const NodeList& node_list) {
  if (!options.menu) {
    complain_all(logon_problems);
    return run_pex(host, options.pex_path, options.pex_args).error;
  }
  std::string status;
  for (const auto& problem : logon_problems) status += (status.empty() ? "" : " ") + problem;
  return run_demo_menu(host, messenger, options.pex_path, options.pex_args, status, node_list);
}

// Why the caller is gone, once the session has lost them.
SessionEnd lost_end(const Caller& caller, bool on_node) {
  if (caller.time_up()) return SessionEnd::TimeUp;
  if (caller.hung_up()) return SessionEnd::HangUpRequest;
  if (caller.idle_expired()) return SessionEnd::Idle;
  const int signo = hangup_signal_number();
  // A node's SIGHUP is its line's carrier; SIGTERM and SIGINT come from the system going down.
  if (on_node && (signo == SIGTERM || signo == SIGINT)) return SessionEnd::Shutdown;
  return SessionEnd::CallerDropped;
}

// The last words to a caller whose line is still there.
void say_goodbye(Caller& caller, SessionEnd end, int idle_minutes) {
  std::string notice;
  if (end == SessionEnd::Idle) {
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
  }
  return "";
}

SessionResult serve_session(const HostOptions& options, Connection& connection, const NodeService* node) {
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
  const TerminalTraits terminal = connection.terminal_traits();
  settings.charset = options.charset.value_or(terminal.charset);
  settings.line_editing = options.line_editing && terminal.line_editing;
  const int idle_minutes = options.idle_minutes.value_or(0);
  if (idle_minutes > 0) settings.idle_limit_ms = idle_minutes * kMsPerMinute;
  if (node) settings.keys_seen = node->keys_seen;

  catch_hangup_signals();
  Caller caller(settings, connection);
  if (options.time_limit_ms) caller.set_time_limit(*options.time_limit_ms);
  const std::string host_dir = node_host_dir(options.host_dir, options.node);
  Host host(caller, trace, drives, HostData{options.node, options.nodes, host_dir});

  std::string user = options.user;
  if (node) {
    try {
      user = ask_logon_name(caller, options.node, options.nodes);
    } catch (const CarrierLost&) {
      const SessionEnd end = lost_end(caller, true);
      say_goodbye(caller, end, idle_minutes);
      caller.finish();
      return {0, end};
    }
    node->logged_on(user);
  }
  const NodeMessenger messenger(
      MessengerSettings{options.node, options.nodes, user, options.event_dir, host_dir, options.peers,
                        node ? node->roster : nullptr},
      drives);

  std::string error;
  SessionEnd end = SessionEnd::Quit;
  try {
    const auto logon_problems = messenger.announce(EventKind::LogOn, node ? node->listings : nullptr);
    notice_small_window(caller, connection);
    error = serve_caller(options, host, messenger, logon_problems, node ? node->node_list : NodeList{});
  } catch (const CarrierLost&) {
    trace.line("carrier_lost");
  }
  if (!caller.connected()) {
    // The PEX's run ends quietly when the caller is lost during it.
    end = lost_end(caller, node != nullptr);
    if (end == SessionEnd::TimeUp) trace.line("time_up");
    say_goodbye(caller, end, idle_minutes);
  }
  // A single caller's run ended by a signal leaves the shell's prompt below the screen.
  caller.finish(!node && hangup_signal_number() != 0);
  if (node) node->logging_off();
  complain_all(messenger.announce(EventKind::LogOff, node ? node->listings : nullptr));
  if (node) node->logged_off();

  if (!options.screen_path.empty() && !write_screen_file(options.screen_path, caller.sent_screen())) {
    complain("cannot write the screen file " + options.screen_path);
    if (error.empty()) return {1, SessionEnd::Failed};
  }
  if (error.empty()) return {0, end};
  complain(error);
  return {1, SessionEnd::Failed};
}

int run_session(const HostOptions& options, Connection& connection) {
  return serve_session(options, connection, nullptr).status;
}

}  // namespace pbhost
