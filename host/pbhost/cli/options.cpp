#include "host/pbhost/cli/options.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/path_helpers.h"
#include "host/pbhost/cli/option_table.h"
#include "host/pbhost/node/event_files.h"

namespace pbhost {

namespace {

std::string with_separator(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// What --board-nodes and a range of --nodes leave to check once all is read; the error, if any.
std::string finish_nodes(OptionState& state, bool server) {
  if (state.ranged && !server) return "--nodes FIRST-LAST is for the node server; a single caller takes --nodes N";
  if (state.board_nodes && !server) return "--board-nodes is for the node server";
  if (state.board_nodes) {
    if (*state.board_nodes < state.options.last_node) {
      return "--board-nodes " + std::to_string(*state.board_nodes) + " is below this server's last node " +
             std::to_string(state.options.last_node);
    }
    state.options.nodes = *state.board_nodes;
  }
  return {};
}

// What a node server needs beyond the single caller's checks; the error, if any.
std::string node_server_error(const HostOptions& options, std::string_view single_caller_option) {
  if (!options.listens.empty() && options.socket_activation) {
    return "--listen options and --socket-activation exclude each other";
  }
  if (!single_caller_option.empty()) {
    return "--" + std::string(single_caller_option) + " is for a single caller, not for the node server";
  }
  if (options.last_node < 1 || options.last_node - options.first_node + 1 > kMaxListenerNodes) {
    return "--nodes of a node server is 1 to " + std::to_string(kMaxListenerNodes) + " nodes (a process per node)";
  }
  return {};
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine result;
  HostOptions options;
  std::error_code ec;
  options.host_dir = with_separator(std::filesystem::current_path(ec).string());
  OptionState state{.options = options, .error = result.error, .ranged = false, .board_nodes = std::nullopt};
  std::string_view single_caller_option;
  std::string_view server_only_option;

  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h") {
      result.help = true;
      return result;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.empty() || arg.front() != '-') break;
    // Nothing but the table's options comes before the PEX: "-x" is no module.
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      result.error = "unknown option " + std::string(arg) + " (try --help)";
      return result;
    }
    arg.remove_prefix(2);
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionSpec* option = find_option(name);
    if (!option) {
      result.error = "unknown option --" + std::string(name) + " (try --help)";
      return result;
    }
    if (option->value.empty()) {
      if (value) {
        result.error = "--" + std::string(name) + " takes no value";
        return result;
      }
    } else if (!value) {
      if (i + 1 >= argc) {
        result.error = "--" + std::string(name) + " needs a value";
        return result;
      }
      value = argv[++i];
    }
    if (option->mode == OptionMode::Action) {
      if (name == "help") result.help = true;
      if (name == "version") result.version = true;
      if (name == "make-ssh-host-key") {
        result.make_ssh_host_key = *value;
        if (result.make_ssh_host_key.empty()) result.error = "--make-ssh-host-key needs the path of a key file";
      }
      return result;
    }
    if (!option->parse(state, value.value_or(std::string_view{}))) return result;
    if (option->mode == OptionMode::SingleCaller) single_caller_option = option->name;
    if (option->mode == OptionMode::ServerOnly && server_only_option.empty()) server_only_option = option->name;
  }
  if (!options.users_store.empty() && !options.serves_nodes() && options.control_path.empty() && i < argc &&
      std::string_view(argv[i]) == "users") {
    options.users_command.assign(argv + i, argv + argc);
    result.options = std::move(options);
    return result;
  }
  if (options.sends_control_command()) {
    options.control_command.assign(argv + i, argv + argc);
    if (options.control_command.empty()) result.error = "--control PATH needs a command (try --help)";
    if (result.error.empty()) result.options = std::move(options);
    return result;
  }
  result.error = finish_nodes(state, options.serves_nodes());
  if (!result.error.empty()) return result;
  if (options.serves_nodes()) {
    result.error = node_server_error(options, single_caller_option);
    if (!result.error.empty()) return result;
    options.menu = true;
    if (!options.idle_minutes) options.idle_minutes = kDefaultIdleMinutes;
    // A node server's callers give their names at log-on: its --user was
    // the account it runs as, spelt --run-as now.
    if (!options.user.empty()) {
      result.warnings.push_back(
          "--user NAME of the node server is --run-as NAME now; --user will be only the "
          "single caller's name in the next release");
      if (options.account.empty()) options.account = options.user;
      options.user.clear();
    }
  } else if (!server_only_option.empty()) {
    result.error = "--" + std::string(server_only_option) + " is for the node server (--listen or --socket-activation)";
    return result;
  }

  constexpr std::size_t kDosPathMax = glidran::kPathBufSize - 1;
  // A PEX keeps paths in 80-byte buffers and puts its hang-up file's name
  // right behind the host directory.
  const int widest_node = options.serves_nodes() ? options.nodes : options.node;
  const std::string widest_host_dir = node_host_dir(options.host_dir, widest_node);
  if (widest_host_dir.size() + std::string_view(kHangupFileName).size() > kDosPathMax) {
    result.error = "the host directory " + widest_host_dir + " is too long: with " + kHangupFileName +
                   " behind it a path must fit " + std::to_string(kDosPathMax) + " characters (use --host-dir)";
    return result;
  }
  if (i >= argc) {
    result.error = "no PEX module given (usage: pbhost [OPTIONS] PEX [ARG...], try --help)";
    return result;
  }
  options.pex_path = argv[i];
  options.pex_args.assign(argv + i + 1, argv + argc);
  result.options = std::move(options);
  return result;
}

namespace {

// The usage and what pbhost does, above the table's options.
constexpr std::string_view kHelpHead =
    "usage: pbhost [OPTIONS] PEX [ARG...]\n"
    "       pbhost --door32 PATH [OPTIONS] PEX [ARG...]\n"
    "       pbhost --listen [ADDR:]PORT --nodes N [OPTIONS] PEX [ARG...]\n"
    "       pbhost --control PATH COMMAND [ARG...]\n"
    "       pbhost --users STORE users COMMAND [ARG...]\n"
    "Loads the PEX module and runs it for one caller on this terminal,\n"
    "with ARG... as its command line; or serves telnet callers, each on a\n"
    "node of its own, with the demo menu and the PEX as its last entry.\n"
    "\n";

// Not options, so not in the table: what the sysop's side may send.
constexpr std::string_view kConsoleCommands =
    "The sysop's console (pbhost --control PATH COMMAND):\n"
    "  who                 who is on which node, from where, since when\n"
    "  status              the same as /status's JSON, with each caller's details\n"
    "  broadcast TEXT      a message from Sysop to every caller\n"
    "  hangup N [REASON]   end the call on node N\n"
    "  spy N               watch node N's screen until a key is pressed\n"
    "  shutdown [SECONDS]  tell every caller, then shut down (default 60;\n"
    "                      shutdown cancel calls it off)\n"
    "  users COMMAND ...   the account commands below, on the board's store;\n"
    "                      a delete ends the account's call first\n"
    "\n"
    "The board's accounts (pbhost --users STORE users COMMAND, no server needed;\n"
    "or pbhost --control PATH users COMMAND on a running board):\n"
    "  users list          the accounts, their levels and calls\n"
    "  users show NAME     one account\n"
    "  users add NAME [--level N]  make an account (level 0 to 255, default 10);\n"
    "                      asks for its password, or reads it from standard\n"
    "                      input when that is not a terminal\n"
    "  users level NAME N  set the account's level\n"
    "  users lock NAME [MINUTES]  refuse its log-ons (default: until unlocked)\n"
    "  users unlock NAME   take the lock and the failed log-ons off\n"
    "  users password NAME set a new password (asked as for add)\n"
    "  users delete NAME   delete the account and its SSH keys\n"
    "  users keys NAME [add LINE | remove FINGERPRINT]  its SSH keys\n"
    "\n";

constexpr std::size_t kHelpColumn = 22;  // where each option's text starts

void add_section(std::string& text, HelpSection section, std::string_view title) {
  text += title;
  for (const OptionSpec& option : option_table()) {
    if (option.section != section) continue;
    std::string label = "  ";
    if (option.label.empty()) {
      label += "--" + std::string(option.name);
      if (!option.value.empty()) label += " " + std::string(option.value);
    } else {
      label += option.label;
    }
    label += label.size() < kHelpColumn ? std::string(kHelpColumn - label.size(), ' ') : std::string(2, ' ');
    text += label;
    for (const char c : option.help) {
      text += c;
      if (c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
}

std::string built_help_text() {
  std::string text(kHelpHead);
  add_section(text, HelpSection::Host, "Host:\n");
  add_section(text, HelpSection::NodeServer, "\nNode server (the sysop's log goes to standard error):\n");
  add_section(text, HelpSection::Defences, "\nDefences of the node server:\n");
  text += "\n";
  text += kConsoleCommands;
  add_section(text, HelpSection::TestMode, "Test mode:\n");
  return text;
}

}  // namespace

const char* help_text() {
  static const std::string text = built_help_text();
  return text.c_str();
}

}  // namespace pbhost
