#include "host/pbhost/bbs/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/pc_colours.h"
#include "host/pbhost/bbs/demo_menu.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/bbs/node_messenger.h"
#include "host/pbhost/bbs/window_notice.h"
#include "host/pbhost/runtime/pex_run.h"
#include "host/pbhost/testmode/screen_dump.h"

namespace pbhost {

namespace {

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
                         const std::vector<std::string>& logon_problems) {
  if (!options.menu) {
    complain_all(logon_problems);
    return run_pex(host, options.pex_path, options.pex_args).error;
  }
  std::string status;
  for (const auto& problem : logon_problems) status += (status.empty() ? "" : " ") + problem;
  return run_demo_menu(host, messenger, options.pex_path, options.pex_args, status);
}

void say_time_is_up(Caller& caller, Trace& trace) {
  trace.line("time_up");
  caller.set_color(glidran::pc::kLightGrey);
  caller.text("\f\n Your time here is up: back to your BBS you go. Thanks for calling!\n");
}

}  // namespace

int run_session(const HostOptions& options, Connection& connection) {
  Trace trace;
  if (!options.trace_path.empty() && !trace.open(options.trace_path)) {
    complain("cannot write the trace file " + options.trace_path + ": " + std::strerror(errno));
    return 1;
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

  catch_hangup_signals();
  Caller caller(settings, connection);
  if (options.time_limit_ms) caller.set_time_limit(*options.time_limit_ms);
  Host host(caller, trace, drives, HostData{options.node, options.nodes, options.host_dir});
  const NodeMessenger messenger(
      MessengerSettings{options.node, options.nodes, options.user, options.event_dir, options.host_dir, options.peers},
      drives);

  std::string error;
  try {
    const auto logon_problems = messenger.announce(EventKind::LogOn);
    notice_small_window(caller, connection);
    error = serve_caller(options, host, messenger, logon_problems);
  } catch (const CarrierLost&) {
    trace.line("carrier_lost");
  }
  if (caller.time_up()) say_time_is_up(caller, trace);
  // A session ended by a signal leaves the shell's prompt below the screen.
  caller.finish(hangup_signal_number() != 0);
  complain_all(messenger.announce(EventKind::LogOff));

  if (!options.screen_path.empty() && !write_screen_file(options.screen_path, caller.sent_screen())) {
    complain("cannot write the screen file " + options.screen_path);
    if (error.empty()) return 1;
  }
  if (error.empty()) return 0;
  complain(error);
  return 1;
}

}  // namespace pbhost
