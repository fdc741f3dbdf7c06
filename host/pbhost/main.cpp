// pbhost: the stand-in BBS host that loads and runs a PEX module.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/process_title.h"
#include "common/standard_fds.h"
#include "common/version.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/caller/ssh/ssh_module.h"
#include "host/pbhost/cli/board_ini.h"
#include "host/pbhost/cli/config_check.h"
#include "host/pbhost/cli/offline_users.h"
#include "host/pbhost/cli/options.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/node/door_run.h"
#include "host/pbhost/node/session.h"
#include "host/pbhost/runtime/pex_check.h"
#include "host/pbhost/server/control/control_client.h"
#include "host/pbhost/server/listener.h"
#include "host/pbhost/server/upgrade/handover.h"
#include "host/pbhost/server/upgrade/in_place.h"
#include "term/tty.h"

namespace {

// From the handler of a fatal signal (a PEX that crashed, most likely),
// after the terminal is restored: async-signal-safe calls only. On the
// terminal the line starts at the left edge, not where the PEX left the cursor.
void say_fatal_signal(int signo) {
  termios mode{};
  if (::tcgetattr(STDERR_FILENO, &mode) == 0) term::write_all(STDERR_FILENO, "\r\n");
  term::write_all(STDERR_FILENO, "pbhost: ended by ");
  term::write_all(STDERR_FILENO, term::signal_name(signo));
  term::write_all(STDERR_FILENO, "\n");
}

// A single caller's run that SIGINT or SIGTERM ended exits 128 + the
// signal; SIGHUP is the caller's line dropping, an ordinary end.
int single_caller_status(int session_status) {
  const int signo = pbhost::hangup_signal_number();
  if (session_status != 0 || (signo != SIGINT && signo != SIGTERM)) return session_status;
  return 128 + signo;
}

// The key is made when missing and its fingerprint shown, for the package's
// installation and for the sysop to publish.
int make_ssh_host_key(const std::string& path) {
  std::string error;
  const auto* ssh = pbhost::ssh::load_ssh_module(error);
  if (!ssh) {
    pbhost::report_problem("ssh-module", error);
    return 1;
  }
  const auto result = ssh->load_or_make_host_key(path);
  if (!result.key) {
    pbhost::report_problem("ssh-host-key", result.error);
    return 1;
  }
  std::printf("%s %s (%s)\n", result.key->fingerprint.c_str(), path.c_str(), result.key->made ? "made" : "kept");
  return 0;
}

// An upgrade's check of this program, run by the listener that is to exec
// it: the same command line and the [BOARD] settings must be ones it
// takes (else it would stop at start, and every caller with it), and the
// answer says whether it reads the listener's handover.
int upgrade_check(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  rest.insert(rest.end(), argv + 2, argv + argc);
  const auto command_line = pbhost::parse_command_line(static_cast<int>(rest.size()), rest.data());
  if (!command_line.options || !command_line.options->serves_nodes()) {
    pbhost::report_problem("command-line",
                           command_line.options ? "not a node server's command line" : command_line.error);
    return 2;
  }
  if (const auto board = command_line.options->board_ini.empty() ? pbhost::SettingsRead{*command_line.options, {}, {}}
                                                                 : pbhost::read_board_settings(*command_line.options);
      !board.settings) {
    pbhost::report_problem("board-ini", board.error);
    return 2;
  }
  std::printf("%s\n", pbhost::handover_signature(command_line.options->nodes).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!glidran::open_standard_fds()) return 1;
  pbhost::remember_program(argc, argv);  // before the title area takes argv over
  if (pbhost::is_upgrade_check(argc, argv)) return upgrade_check(argc, argv);
  glidran::keep_title_area(argc, argv);
  term::on_fatal_signal(say_fatal_signal);
  const auto command_line = pbhost::parse_command_line(argc, argv);
  if (command_line.help) {
    std::fputs(pbhost::help_text(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::fputs(glidran::version_text("pbhost").c_str(), stdout);
    return 0;
  }
  if (!command_line.make_ssh_host_key.empty()) return make_ssh_host_key(command_line.make_ssh_host_key);
  if (!command_line.options) {
    pbhost::report_problem("command-line", command_line.error);
    return 2;
  }
  for (const auto& warning : command_line.warnings) std::fprintf(stderr, "pbhost: warning: %s\n", warning.c_str());
  if (command_line.options->sends_control_command()) {
    return pbhost::run_control_command(command_line.options->control_path, command_line.options->control_command);
  }
  if (command_line.options->runs_users_command()) {
    return pbhost::run_offline_users_command(command_line.options->users_store, command_line.options->users_command);
  }
  if (command_line.options->check_config) return pbhost::check_config(*command_line.options, stdout);
  // Checked before a socket is bound or a caller served: a PEX that cannot run would fail every call.
  if (const std::string problem = pbhost::pex_problem(command_line.options->pex_path, command_line.options->pex_args);
      !problem.empty()) {
    pbhost::report_problem("pex", problem);
    return 1;
  }
  if (command_line.options->serves_nodes())
    return pbhost::run_listener(*command_line.options, pbhost::read_board_settings);
  if (!command_line.options->door32_path.empty()) return single_caller_status(pbhost::run_door(*command_line.options));
  const auto connection = pbhost::open_terminal_connection(STDIN_FILENO, STDOUT_FILENO);
  return single_caller_status(pbhost::run_session(*command_line.options, *connection));
}
