#include "host/pbhost/options.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/path_helpers.h"
#include "host/pbhost/bbs/event_files.h"
#include "host/pbhost/bbs/logon_prompt.h"
#include "host/pbhost/bbs/server/defence/cidr_list.h"
#include "host/pbhost/testmode/key_script.h"

namespace pbhost {

namespace {

template <typename Int>
std::optional<Int> parse_int(std::string_view text, Int lo, Int hi) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || std::cmp_less(value, lo) ||
      std::cmp_greater(value, hi)) {
    return std::nullopt;
  }
  return static_cast<Int>(value);
}

std::string with_separator(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// "N=DIR" with a node number, or "X=DIR" with a drive letter.
std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) return std::nullopt;
  return std::pair{text.substr(0, eq), text.substr(eq + 1)};
}

bool numeric_address(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// "[ADDR:]PORT", with an IPv6 address in brackets.
std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  ListenAddress address;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const auto number = parse_int<std::uint16_t>(port, 0, std::numeric_limits<std::uint16_t>::max());
  if (!number || !numeric_address(address.host)) return std::nullopt;
  address.port = *number;
  return address;
}

// The listening options and what each serves.
std::optional<Listening> listening_of_option(std::string_view name) {
  if (name == "listen") return Listening{Transport::Telnet, {}, false};
  if (name == "plain-listen") return Listening{Transport::Telnet, {}, true};
  if (name == "listen-ssh") return Listening{Transport::Ssh, {}, false};
  if (name == "listen-web") return Listening{Transport::Web, {}, false};
  return std::nullopt;
}

class Parser {
 public:
  Parser(HostOptions& options, std::string& error) : o_(options), error_(error) {}

  // Applies one option that takes a value; false (with the error set) when the value is bad.
  bool apply(std::string_view name, std::string_view value) {
    if (name == "node") return number(value, o_.node, 1, "--node needs a node number from 1 to 32767");
    if (name == "nodes") {
      o_.nodes_given = true;
      return nodes(value);
    }
    if (name == "board-nodes") {
      return number(value, board_nodes_.emplace(), 1, "--board-nodes needs the board's highest node number");
    }
    if (name == "run-dir") {
      o_.run_dir = value;
      return true;
    }
    if (name == "machine") {
      if (value.empty() || value.size() > 63 || value.find_first_of("/\n") != std::string_view::npos) {
        return fail("--machine needs a name of 1 to 63 characters");
      }
      o_.machine = value;
      return true;
    }
    if (name == "host-dir") {
      o_.host_dir = with_separator(std::string(value));
      return true;
    }
    if (name == "drive") return drive(value);
    if (name == "charset") return charset(value);
    if (name == "user") return user(value);
    if (name == "peer") return peer(value);
    if (name == "event-dir") {
      o_.event_dir = value;
      return true;
    }
    if (name == "door32") {
      o_.door32_path = value;
      return true;
    }
    if (name == "keys") return keys(value);
    if (name == "max-time") {
      const auto ms = parse_int<std::int64_t>(value, 0, std::numeric_limits<std::int64_t>::max() / 2);
      if (!ms) return fail("--max-time needs a number of milliseconds");
      o_.max_time_ms = *ms;
      return true;
    }
    if (name == "trace") {
      o_.trace_path = value;
      return true;
    }
    if (name == "screen") {
      o_.screen_path = value;
      return true;
    }
    if (const auto listening = listening_of_option(name)) {
      const auto address = parse_listen_address(value);
      if (!address) {
        return fail("--" + std::string(name) +
                    " needs [ADDR:]PORT with a numeric address, as in 2323, 0.0.0.0:2323 or [::]:2323");
      }
      o_.listens.push_back(Listening{listening->transport, *address, listening->plain});
      return true;
    }
    if (name == "ssh-host-key") {
      if (value.empty()) return fail("--ssh-host-key needs the path of a key file");
      o_.ssh_host_key = value;
      return true;
    }
    if (name == "idle-minutes") {
      int minutes = 0;
      if (!limit(value, minutes, 0, "--idle-minutes needs a number of minutes (0: never)")) return false;
      o_.idle_minutes = minutes;
      return true;
    }
    if (name == "trusted-proxy") {
      std::string why;
      if (!parse_cidr(value, why)) return fail("--trusted-proxy " + why);
      o_.trusted_proxies.emplace_back(value);
      return true;
    }
    if (name == "web-root") {
      o_.web_root = value;
      return true;
    }
    if (name == "max-per-address") return limit(value, o_.max_per_address, 1, "--max-per-address needs a number from 1");
    if (name == "board-ini" || name == "log-file") {
      if (value.empty()) return fail("--" + std::string(name) + " needs a path");
      (name == "board-ini" ? o_.board_ini : o_.log_file) = value;
      return true;
    }
    if (name == "max-backlog") {
      const auto bytes = parse_int<std::size_t>(value, 1024, std::size_t{1} << 30);
      if (!bytes) return fail("--max-backlog needs a number of bytes from 1024");
      o_.max_backlog = *bytes;
      return true;
    }
    if (name == "control") {
      if (value.empty()) return fail("--control needs the path of the console's socket");
      o_.control_path = value;
      return true;
    }
    if (name == "sysop") {
      // Longer than a caller may type at log-on, it would never be anyone's.
      if (value.empty() || value.size() > kMaxLogonNameLength) {
        return fail("--sysop needs a caller's name of 1 to " + std::to_string(kMaxLogonNameLength) + " characters");
      }
      o_.sysops.emplace_back(value);
      return true;
    }
    if (name == "users") {
      if (value.empty()) return fail("--users needs the user store: a file's path, postgresql://... or service=NAME");
      o_.users_store = value;
      return true;
    }
    if (const auto handled = defence_option(name, value)) return *handled;
    return fail("unknown option --" + std::string(name) + " (try --help)");
  }

 private:
  // The node server's defences and its status server; nullopt: not one of them.
  std::optional<bool> defence_option(std::string_view name, std::string_view value) {
    if (name == "allow" || name == "deny") {
      std::string why;
      if (!parse_cidr(value, why)) return fail("--" + std::string(name) + " " + why);
      (name == "allow" ? o_.allow : o_.deny).emplace_back(value);
      return true;
    }
    if (name == "deny-file") {
      o_.deny_file = value;
      return true;
    }
    if (name == "rate-connects") return limit(value, o_.rate_connects, 0, "--rate-connects needs a number of calls (0: no rate block)");
    if (name == "rate-seconds") return limit(value, o_.rate_seconds, 1, "--rate-seconds needs a number of seconds from 1");
    if (name == "rate-block-minutes") {
      return limit(value, o_.rate_block_minutes, 1, "--rate-block-minutes needs a number of minutes from 1");
    }
    if (name == "logon-seconds") return limit(value, o_.logon_seconds, 0, "--logon-seconds needs a number of seconds (0: no deadline)");
    if (name == "key-rate") return limit(value, o_.key_rate, 0, "--key-rate needs a number of keys a second (0: no bound)");
    if (name == "status-listen") {
      o_.status_listen = parse_listen_address(value);
      if (!o_.status_listen) return fail("--status-listen needs [ADDR:]PORT with a numeric address, as in 9323 or [::1]:9323");
      return true;
    }
    return std::nullopt;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // "N" (nodes 1 to N) or a node server's "FIRST-LAST".
  bool nodes(std::string_view value) {
    const auto dash = value.find('-', 1);
    if (dash == std::string_view::npos) {
      if (!number(value, o_.nodes, std::numeric_limits<std::int16_t>::min(), "--nodes needs a number of nodes")) return false;
      o_.first_node = 1;
      o_.last_node = o_.nodes;
      return true;
    }
    const auto first = parse_int<std::int16_t>(value.substr(0, dash), 1, std::numeric_limits<std::int16_t>::max());
    const auto last = parse_int<std::int16_t>(value.substr(dash + 1), 1, std::numeric_limits<std::int16_t>::max());
    if (!first || !last || *last < *first) return fail("--nodes needs N or a range FIRST-LAST, as in 9-16");
    o_.first_node = *first;
    o_.last_node = *last;
    o_.nodes = *last;
    ranged_ = true;
    return true;
  }

 public:
  // What --board-nodes and a range of --nodes leave to check once all is read; the error, if any.
  std::string finish_nodes(bool server) {
    if (ranged_ && !server) return "--nodes FIRST-LAST is for the node server; a single caller takes --nodes N";
    if (board_nodes_ && !server) return "--board-nodes is for the node server";
    if (board_nodes_) {
      if (*board_nodes_ < o_.last_node) {
        return "--board-nodes " + std::to_string(*board_nodes_) + " is below this server's last node " +
               std::to_string(o_.last_node);
      }
      o_.nodes = *board_nodes_;
    }
    return {};
  }

 private:
  bool ranged_ = false;
  std::optional<std::int16_t> board_nodes_;

  bool number(std::string_view value, std::int16_t& out, std::int16_t lo, const char* message) {
    const auto n = parse_int<std::int16_t>(value, lo, std::numeric_limits<std::int16_t>::max());
    if (!n) return fail(message);
    out = *n;
    return true;
  }

  bool limit(std::string_view value, int& out, int lo, const char* message) {
    const auto n = parse_int<int>(value, lo, 1'000'000);
    if (!n) return fail(message);
    out = *n;
    return true;
  }

  bool drive(std::string_view value) {
    const auto parts = split_assignment(value);
    if (!parts || parts->first.size() != 1 || !std::isalpha(static_cast<unsigned char>(parts->first[0]))) {
      return fail("--drive needs a drive letter and a directory, as in G=/srv/bbs/events");
    }
    o_.drives.emplace_back(parts->first[0], std::string(parts->second));
    return true;
  }

  bool charset(std::string_view value) {
    if (value == "cp437") {
      o_.charset = term::Charset::Cp437;
    } else if (value == "utf8") {
      o_.charset = term::Charset::Utf8;
    } else {
      return fail("--charset is cp437 or utf8");
    }
    return true;
  }

  bool user(std::string_view value) {
    if (value.empty() || value.size() > kUserNameSize) {
      return fail("--user needs a name of 1 to " + std::to_string(kUserNameSize) + " characters");
    }
    o_.user = value;
    return true;
  }

  bool peer(std::string_view value) {
    const auto parts = split_assignment(value);
    const auto node = parts ? parse_int<int>(parts->first, 1, std::numeric_limits<std::int16_t>::max()) : std::nullopt;
    if (!node) return fail("--peer needs a node number and its host directory, as in 2=/srv/bbs/node2");
    o_.peers[*node] = with_separator(std::string(parts->second));
    return true;
  }

  bool keys(std::string_view value) {
    std::string message;
    auto parsed = parse_key_option(value, message);
    if (!parsed) return fail("--keys " + message);
    o_.keys.push_back(std::move(*parsed));
    return true;
  }

  HostOptions& o_;
  std::string& error_;
};

bool takes_value(std::string_view name) {
  return name != "menu" && name != "virtual-clock" && name != "no-line-editing" && name != "help" &&
         name != "version" && name != "socket-activation";
}

// Options about the one caller on this terminal, or the test mode's run.
bool single_caller_only(std::string_view name) {
  for (std::string_view n : {"node", "peer", "keys", "virtual-clock", "max-time", "trace", "screen"}) {
    if (name == n) return true;
  }
  return false;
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
  Parser parser(options, result.error);
  std::string_view single_caller_option;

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
    if (arg.size() < 3 || arg.substr(0, 2) != "--") break;
    arg.remove_prefix(2);
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (!takes_value(name)) {
      if (value) {
        result.error = "--" + std::string(name) + " takes no value";
        return result;
      }
      if (name == "help" || name == "version") {
        (name == "help" ? result.help : result.version) = true;
        return result;
      }
      if (name == "menu") options.menu = true;
      if (name == "virtual-clock") options.virtual_clock = true;
      if (name == "no-line-editing") options.line_editing = false;
      if (name == "socket-activation") options.socket_activation = true;
      if (single_caller_only(name)) single_caller_option = name;
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) {
        result.error = "--" + std::string(name) + " needs a value";
        return result;
      }
      value = argv[++i];
    }
    if (name == "make-ssh-host-key") {
      result.make_ssh_host_key = *value;
      if (result.make_ssh_host_key.empty()) result.error = "--make-ssh-host-key needs the path of a key file";
      return result;
    }
    if (!parser.apply(name, *value)) return result;
    if (single_caller_only(name)) single_caller_option = name;
  }
  if (options.sends_control_command()) {
    options.control_command.assign(argv + i, argv + argc);
    if (options.control_command.empty()) result.error = "--control PATH needs a command (try --help)";
    if (result.error.empty()) result.options = std::move(options);
    return result;
  }
  if (!options.users_store.empty() && !options.serves_nodes() && options.control_path.empty() && i < argc &&
      std::string_view(argv[i]) == "users") {
    options.users_command.assign(argv + i, argv + argc);
    result.options = std::move(options);
    return result;
  }
  result.error = parser.finish_nodes(options.serves_nodes());
  if (!result.error.empty()) return result;
  if (options.serves_nodes()) {
    result.error = node_server_error(options, single_caller_option);
    if (!result.error.empty()) return result;
    options.menu = true;
    if (!options.idle_minutes) options.idle_minutes = kDefaultIdleMinutes;
    options.account = std::exchange(options.user, {});  // a node server's --user is the account it runs as
  } else if (!options.board_ini.empty() || !options.log_file.empty()) {
    result.error = "--board-ini and --log-file are for the node server (--listen or --socket-activation)";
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

std::string node_host_dir(std::string_view pattern, int node) {
  std::string dir;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern.substr(at, 2) == "%d") {
      dir += std::to_string(node);
      ++at;
    } else {
      dir += pattern[at];
    }
  }
  return dir;
}

const char* help_text() {
  return "usage: pbhost [OPTIONS] PEX [ARG...]\n"
         "       pbhost --door32 PATH [OPTIONS] PEX [ARG...]\n"
         "       pbhost --listen [ADDR:]PORT --nodes N [OPTIONS] PEX [ARG...]\n"
         "       pbhost --control PATH COMMAND [ARG...]\n"
         "       pbhost --users STORE users COMMAND [ARG...]\n"
         "Loads the PEX module and runs it for one caller on this terminal,\n"
         "with ARG... as its command line; or serves telnet callers, each on a\n"
         "node of its own, with the demo menu and the PEX as its last entry.\n"
         "\n"
         "Host:\n"
         "  --node N            this node's number (default 1)\n"
         "  --nodes N           number of nodes on the system (default 1)\n"
         "  --nodes FIRST-LAST  the node server's own nodes, of a board served by\n"
         "                      several (all sharing the event folder's drive)\n"
         "  --board-nodes N     the board's highest node (default: LAST)\n"
         "  --machine NAME      this machine's name in the board's node table\n"
         "                      (default: the host name)\n"
         "  --run-dir DIR       this machine's folder of node locks (default\n"
         "                      $RUNTIME_DIRECTORY, $XDG_RUNTIME_DIR/glidran or\n"
         "                      /tmp/glidran-UID)\n"
         "  --host-dir DIR      the host's directory (default: the current directory);\n"
         "                      %d in DIR stands for the node number\n"
         "  --drive X=DIR       map DOS drive letter X to DIR (repeatable)\n"
         "  --charset cp437|utf8  bytes sent to the caller (default: a node's caller's\n"
         "                      terminal type decides, or the terminal itself when\n"
         "                      asked; on this terminal utf8 when the locale is\n"
         "                      UTF-8, else cp437)\n"
         "  --no-line-editing   never send insert and delete character (by default\n"
         "                      terminfo decides for the caller's terminal type)\n"
         "  --menu              run the demo menu, with the PEX as its last entry\n"
         "  --user NAME         the caller's name; log-on and log-off are announced\n"
         "                      to the other nodes\n"
         "  --peer N=DIR        host directory of node N (repeatable)\n"
         "  --event-dir DOSPATH directory of the node-event files (default g:\\)\n"
         "  --door32 PATH       run as a door of another BBS: the caller's line, node\n"
         "                      and name come from its drop file PATH (door32.sys,\n"
         "                      or the folder holding it); the demo menu is served\n"
         "  -h, --help          this text\n"
         "  --version           the version and the terms\n"
         "\n"
         "Node server (the sysop's log goes to standard error):\n"
         "  --listen [ADDR:]PORT  serve telnet callers on PORT of ADDR (default\n"
         "                      127.0.0.1; [::] for IPv6); --nodes up to 250\n"
         "  --plain-listen [ADDR:]PORT  telnet callers who start in plain mode, for\n"
         "                      screen readers\n"
         "  --listen-ssh [ADDR:]PORT  serve SSH callers\n"
         "  --listen-web [ADDR:]PORT  serve the web terminal page and its callers\n"
         "                      (each listening option repeatable; one node table)\n"
         "  --socket-activation serve on the listening sockets passed from fd 3 on\n"
         "                      (LISTEN_FDS, LISTEN_PID; LISTEN_FDNAMES telnet, plain,\n"
         "                      ssh or web picks each one's transport)\n"
         "  --ssh-host-key PATH the SSH callers' ed25519 host key (default\n"
         "                      ssh_host_ed25519_key in the current directory); made\n"
         "                      at start-up when missing, its fingerprint logged\n"
         "  --make-ssh-host-key PATH  make the key PATH when missing, print its\n"
         "                      fingerprint and exit\n"
         "  --idle-minutes N    drop a caller who types nothing for N minutes\n"
         "                      (default 10 for the node server, else never; 0: never)\n"
         "  --max-per-address N connections from one address (default 3)\n"
         "  --trusted-proxy CIDR  believe this proxy on the caller's address:\n"
         "                      X-Forwarded-For on the web, the PROXY protocol on\n"
         "                      telnet (repeatable; IPv4 or IPv6)\n"
         "  --web-root DIR      the web terminal's page (default: beside the program,\n"
         "                      /usr/share/glidran/web when installed)\n"
         "  --max-backlog BYTES output a caller may leave unread before being\n"
         "                      dropped (default 65536)\n"
         "  --control PATH      the sysop's console: a UNIX socket at PATH\n"
         "  --sysop NAME        a caller who may hang up other nodes (repeatable)\n"
         "  --users STORE       the board's accounts: an SQLite file (made when\n"
         "                      missing; the package's /var/lib/glidran/users.db),\n"
         "                      postgresql://... or service=NAME for PostgreSQL\n"
         "  --status-listen [ADDR:]PORT  serve /status (JSON) and /metrics\n"
         "                      (Prometheus) over HTTP (default ADDR 127.0.0.1)\n"
         "\n"
         "Defences of the node server:\n"
         "  --allow CIDR        take calls only from these ranges (repeatable)\n"
         "  --deny CIDR         refuse calls from this range unless allowed (repeatable)\n"
         "  --deny-file PATH    more ranges to deny, one a line, re-read on reload\n"
         "  --rate-connects N   more calls than N from one address (IPv6: its /64)\n"
         "  --rate-seconds T    within T seconds are refused for\n"
         "  --rate-block-minutes B  B minutes (defaults 5, 30, 10; N 0: never)\n"
         "  --logon-seconds S   time to give a name at the prompt (default 60; 0: none)\n"
         "  --key-rate N        keys a caller may send a second; more are dropped\n"
         "                      (default 100; 0: no bound)\n"
         "  --board-ini PATH    the [BOARD] section of this INI file: the board's\n"
         "                      name, welcome screen, menu colours, scroller and limits\n"
         "  --log-file PATH     the sysop's log in PATH instead of standard error\n"
         "  --user NAME         after binding, run as the account NAME and its groups\n"
         "                      (SIGHUP reads --board-ini again and reopens --log-file)\n"
         "\n"
         "The sysop's console (pbhost --control PATH COMMAND):\n"
         "  who                 who is on which node, from where, since when\n"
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
         "\n"
         "Test mode:\n"
         "  --keys T:TEXT       put TEXT into the keyboard ring at T ms (T: may be\n"
         "                      left out); escapes \\r \\n \\t \\\\ \\xHH (repeatable)\n"
         "  --virtual-clock     pause_ms advances the clock instead of sleeping\n"
         "  --max-time MS       the caller is lost once the clock passes MS\n"
         "  --trace FILE        write every host operation to FILE\n"
         "  --screen FILE       write the caller's screen to FILE at the end\n";
}

}  // namespace pbhost
