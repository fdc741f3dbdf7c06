#include "host/pbhost/cli/option_table.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

#include "host/pbhost/caller/keys/key_script.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/logon_prompt.h"
#include "net/cidr_list.h"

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

bool fail(OptionState& s, std::string message) {
  s.error = std::move(message);
  return false;
}

bool number(OptionState& s, std::string_view value, std::int16_t& out, std::int16_t lo, const char* message) {
  const auto n = parse_int<std::int16_t>(value, lo, std::numeric_limits<std::int16_t>::max());
  if (!n) return fail(s, message);
  out = *n;
  return true;
}

bool limit(OptionState& s, std::string_view value, int& out, int lo, const char* message) {
  const auto n = parse_int<int>(value, lo, 1'000'000);
  if (!n) return fail(s, message);
  out = *n;
  return true;
}

bool path_of(OptionState& s, std::string_view value, std::string& out, const char* message) {
  if (value.empty()) return fail(s, message);
  out = value;
  return true;
}

// "N" (nodes 1 to N) or a node server's "FIRST-LAST".
bool nodes(OptionState& s, std::string_view value) {
  HostOptions& o = s.options;
  o.nodes_given = true;
  const auto dash = value.find('-', 1);
  if (dash == std::string_view::npos) {
    if (!number(s, value, o.nodes, std::numeric_limits<std::int16_t>::min(), "--nodes needs a number of nodes")) {
      return false;
    }
    o.first_node = 1;
    o.last_node = o.nodes;
    return true;
  }
  const auto first = parse_int<std::int16_t>(value.substr(0, dash), 1, std::numeric_limits<std::int16_t>::max());
  const auto last = parse_int<std::int16_t>(value.substr(dash + 1), 1, std::numeric_limits<std::int16_t>::max());
  if (!first || !last || *last < *first) return fail(s, "--nodes needs N or a range FIRST-LAST, as in 9-16");
  o.first_node = *first;
  o.last_node = *last;
  o.nodes = *last;
  s.ranged = true;
  return true;
}

bool machine(OptionState& s, std::string_view value) {
  if (value.empty() || value.size() > 63 || value.find_first_of("/\n") != std::string_view::npos) {
    return fail(s, "--machine needs a name of 1 to 63 characters");
  }
  s.options.machine = value;
  return true;
}

bool drive(OptionState& s, std::string_view value) {
  const auto parts = split_assignment(value);
  if (!parts || parts->first.size() != 1 || !std::isalpha(static_cast<unsigned char>(parts->first[0]))) {
    return fail(s, "--drive needs a drive letter and a directory, as in G=/srv/bbs/events");
  }
  s.options.drives.emplace_back(parts->first[0], std::string(parts->second));
  return true;
}

bool charset(OptionState& s, std::string_view value) {
  if (value == "cp437") {
    s.options.charset = term::Charset::Cp437;
  } else if (value == "utf8") {
    s.options.charset = term::Charset::Utf8;
  } else {
    return fail(s, "--charset is cp437 or utf8");
  }
  return true;
}

bool user(OptionState& s, std::string_view value) {
  if (value.empty() || value.size() > kUserNameSize) {
    return fail(s, "--user needs a name of 1 to " + std::to_string(kUserNameSize) + " characters");
  }
  s.options.user = value;
  return true;
}

bool peer(OptionState& s, std::string_view value) {
  const auto parts = split_assignment(value);
  const auto node = parts ? parse_int<int>(parts->first, 1, std::numeric_limits<std::int16_t>::max()) : std::nullopt;
  if (!node) return fail(s, "--peer needs a node number and its host directory, as in 2=/srv/bbs/node2");
  s.options.peers[*node] = with_separator(std::string(parts->second));
  return true;
}

bool keys(OptionState& s, std::string_view value) {
  std::string message;
  auto parsed = parse_key_option(value, message);
  if (!parsed) return fail(s, "--keys " + message);
  s.options.keys.push_back(std::move(*parsed));
  return true;
}

bool max_time(OptionState& s, std::string_view value) {
  const auto ms = parse_int<std::int64_t>(value, 0, std::numeric_limits<std::int64_t>::max() / 2);
  if (!ms) return fail(s, "--max-time needs a number of milliseconds");
  s.options.max_time_ms = *ms;
  return true;
}

// The listening options: what each serves.
template <Transport transport, bool plain>
bool listening(OptionState& s, std::string_view value) {
  const auto address = parse_listen_address(value);
  if (!address) {
    const std::string_view name = transport == Transport::Ssh   ? "listen-ssh"
                                  : transport == Transport::Web ? "listen-web"
                                  : plain                       ? "plain-listen"
                                                                : "listen";
    return fail(s, "--" + std::string(name) +
                       " needs [ADDR:]PORT with a numeric address, as in 2323, 0.0.0.0:2323 or [::]:2323");
  }
  s.options.listens.push_back(Listening{transport, *address, plain});
  return true;
}

bool idle_minutes(OptionState& s, std::string_view value) {
  int minutes = 0;
  if (!limit(s, value, minutes, 0, "--idle-minutes needs a number of minutes (0: never)")) return false;
  s.options.idle_minutes = minutes;
  return true;
}

// A CIDR range for a list of them; name is the option's, for the message.
bool range(OptionState& s, std::string_view value, std::vector<std::string>& out, std::string_view name) {
  std::string why;
  if (!parse_cidr(value, why)) return fail(s, "--" + std::string(name) + " " + why);
  out.emplace_back(value);
  return true;
}

bool max_backlog(OptionState& s, std::string_view value) {
  const auto bytes = parse_int<std::size_t>(value, 1024, std::size_t{1} << 30);
  if (!bytes) return fail(s, "--max-backlog needs a number of bytes from 1024");
  s.options.max_backlog = *bytes;
  return true;
}

bool sysop(OptionState& s, std::string_view value) {
  // Longer than a caller may type at log-on, it would never be anyone's.
  if (value.empty() || value.size() > kMaxLogonNameLength) {
    return fail(s, "--sysop needs a caller's name of 1 to " + std::to_string(kMaxLogonNameLength) + " characters");
  }
  s.options.sysops.emplace_back(value);
  return true;
}

bool status_listen(OptionState& s, std::string_view value) {
  s.options.status_listen = parse_listen_address(value);
  if (!s.options.status_listen) {
    return fail(s, "--status-listen needs [ADDR:]PORT with a numeric address, as in 9323 or [::1]:9323");
  }
  return true;
}

bool run_as(OptionState& s, std::string_view value) {
  if (value.empty()) return fail(s, "--run-as needs the name of an account");
  s.options.account = value;
  return true;
}

using M = OptionMode;
using H = HelpSection;

constexpr std::array kOptions = std::to_array<OptionSpec>({
    {"node", "N", M::SingleCaller,
     [](OptionState& s, std::string_view v) { return number(s, v, s.options.node, 1, "--node needs a node number from 1 to 32767"); },
     H::Host, "this node's number (default 1)"},
    {"nodes", "N", M::Any, nodes, H::Host, "number of nodes on the system (default 1)"},
    {"nodes", "FIRST-LAST", M::Server, nullptr, H::Host,
     "the node server's own nodes, of a board served by\nseveral (all sharing the event folder's drive)", {}, true},
    {"board-nodes", "N", M::ServerOnly,
     [](OptionState& s, std::string_view v) {
       return number(s, v, s.board_nodes.emplace(), 1, "--board-nodes needs the board's highest node number");
     },
     H::Host, "the board's highest node (default: LAST)"},
    {"machine", "NAME", M::Server, machine, H::Host, "this machine's name in the board's node table\n(default: the host name)"},
    {"run-dir", "DIR", M::Server,
     [](OptionState& s, std::string_view v) {
       s.options.run_dir = v;
       return true;
     },
     H::Host,
     "this machine's folder of node locks (default\n$RUNTIME_DIRECTORY, $XDG_RUNTIME_DIR/glidran or\n/tmp/glidran-UID)"},
    {"host-dir", "DIR", M::Any,
     [](OptionState& s, std::string_view v) {
       s.options.host_dir = with_separator(std::string(v));
       return true;
     },
     H::Host, "the host's directory (default: the current directory);\n%d in DIR stands for the node number"},
    {"drive", "X=DIR", M::Any, drive, H::Host, "map DOS drive letter X to DIR (repeatable)"},
    {"charset", "cp437|utf8", M::Any, charset, H::Host,
     "bytes sent to the caller (default: a node's caller's\nterminal type decides, or the terminal itself when\n"
     "asked; on this terminal utf8 when the locale is\nUTF-8, else cp437)"},
    {"no-line-editing", "", M::Any,
     [](OptionState& s, std::string_view) {
       s.options.line_editing = false;
       return true;
     },
     H::Host, "never send insert and delete character (by default\nterminfo decides for the caller's terminal type)"},
    {"menu", "", M::Any,
     [](OptionState& s, std::string_view) {
       s.options.menu = true;
       return true;
     },
     H::Host, "run the demo menu, with the PEX as its last entry"},
    {"user", "NAME", M::Any, user, H::Host, "the caller's name; log-on and log-off are announced\nto the other nodes"},
    {"peer", "N=DIR", M::SingleCaller, peer, H::Host, "host directory of node N (repeatable)"},
    {"event-dir", "DOSPATH", M::Any,
     [](OptionState& s, std::string_view v) {
       s.options.event_dir = v;
       return true;
     },
     H::Host, "directory of the node-event files (default g:\\)"},
    {"door32", "PATH", M::Any,
     [](OptionState& s, std::string_view v) {
       s.options.door32_path = v;
       return true;
     },
     H::Host,
     "run as a door of another BBS: the caller's line, node\nand name come from its drop file PATH (door32.sys,\n"
     "or the folder holding it); the demo menu is served"},
    {"help", "", M::Action, nullptr, H::Host, "this text", "-h, --help"},
    {"version", "", M::Action, nullptr, H::Host, "the version and the terms"},

    {"listen", "[ADDR:]PORT", M::Server, listening<Transport::Telnet, false>, H::NodeServer,
     "serve telnet callers on PORT of ADDR (default\n127.0.0.1; [::] for IPv6); --nodes up to 250"},
    {"plain-listen", "[ADDR:]PORT", M::Server, listening<Transport::Telnet, true>, H::NodeServer,
     "telnet callers who start in plain mode, for\nscreen readers"},
    {"listen-ssh", "[ADDR:]PORT", M::Server, listening<Transport::Ssh, false>, H::NodeServer, "serve SSH callers"},
    {"listen-web", "[ADDR:]PORT", M::Server, listening<Transport::Web, false>, H::NodeServer,
     "serve the web terminal page and its callers\n(each listening option repeatable; one node table)"},
    {"socket-activation", "", M::Server,
     [](OptionState& s, std::string_view) {
       s.options.socket_activation = true;
       return true;
     },
     H::NodeServer,
     "serve on the listening sockets passed from fd 3 on\n(LISTEN_FDS, LISTEN_PID; LISTEN_FDNAMES telnet, plain,\n"
     "ssh or web picks each one's transport)"},
    {"ssh-host-key", "PATH", M::Server,
     [](OptionState& s, std::string_view v) {
       return path_of(s, v, s.options.ssh_host_key, "--ssh-host-key needs the path of a key file");
     },
     H::NodeServer,
     "the SSH callers' ed25519 host key (default\nssh_host_ed25519_key in the current directory); made\n"
     "at start-up when missing, its fingerprint logged"},
    {"make-ssh-host-key", "PATH", M::Action, nullptr, H::NodeServer,
     "make the key PATH when missing, print its\nfingerprint and exit"},
    {"idle-minutes", "N", M::Any, idle_minutes, H::NodeServer,
     "drop a caller who types nothing for N minutes\n(default 10 for the node server, else never; 0: never)"},
    {"max-per-address", "N", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.max_per_address, 1, "--max-per-address needs a number from 1");
     },
     H::NodeServer, "connections from one address (default 3)"},
    {"logging-on-per-address", "N", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.logging_on_per_address, 1, "--logging-on-per-address needs a number from 1");
     },
     H::NodeServer, "connections from one address logging on at once\n(default 2; a browser's web calls at least 6)"},
    {"max-logging-on", "N", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.logging_on_pool, 1, "--max-logging-on needs a number from 1");
     },
     H::NodeServer, "connections logging on at once, apart from the\nnodes (default 32)"},
    {"trusted-proxy", "CIDR", M::Server,
     [](OptionState& s, std::string_view v) { return range(s, v, s.options.trusted_proxies, "trusted-proxy"); },
     H::NodeServer,
     "believe this proxy on the caller's address:\nX-Forwarded-For on the web, the PROXY protocol on\n"
     "telnet (repeatable; IPv4 or IPv6)"},
    {"web-root", "DIR", M::Server,
     [](OptionState& s, std::string_view v) {
       s.options.web_root = v;
       return true;
     },
     H::NodeServer, "the web terminal's page (default: beside the program,\n/usr/share/glidran/web when installed)"},
    {"max-backlog", "BYTES", M::Any, max_backlog, H::NodeServer,
     "output a caller may leave unread before being\ndropped (default 65536)"},
    {"control", "PATH", M::Any,
     [](OptionState& s, std::string_view v) {
       return path_of(s, v, s.options.control_path, "--control needs the path of the console's socket");
     },
     H::NodeServer, "the sysop's console: a UNIX socket at PATH"},
    {"sysop", "NAME", M::Any, sysop, H::NodeServer, "a caller who may hang up other nodes (repeatable)"},
    {"users", "STORE", M::Any,
     [](OptionState& s, std::string_view v) {
       return path_of(s, v, s.options.users_store,
                      "--users needs the user store: a file's path, postgresql://... or service=NAME");
     },
     H::NodeServer,
     "the board's accounts: an SQLite file (made when\nmissing; the package's /var/lib/glidran/users.db),\n"
     "postgresql://... or service=NAME for PostgreSQL"},
    {"title-callers", "", M::Server,
     [](OptionState& s, std::string_view) {
       s.options.title_callers = true;
       return true;
     },
     H::NodeServer, "a node's process title names its caller and their\naddress (by default only the node and transport)"},
    {"status-listen", "[ADDR:]PORT", M::Server, status_listen, H::NodeServer,
     "serve /status (JSON) and /metrics\n(Prometheus) over HTTP (default ADDR 127.0.0.1)"},

    {"allow", "CIDR", M::Server, [](OptionState& s, std::string_view v) { return range(s, v, s.options.allow, "allow"); },
     H::Defences, "take calls only from these ranges (repeatable)"},
    {"deny", "CIDR", M::Server, [](OptionState& s, std::string_view v) { return range(s, v, s.options.deny, "deny"); },
     H::Defences, "refuse calls from this range unless allowed (repeatable)"},
    {"deny-file", "PATH", M::Server,
     [](OptionState& s, std::string_view v) {
       s.options.deny_file = v;
       return true;
     },
     H::Defences, "more ranges to deny, one a line, re-read on reload"},
    {"rate-connects", "N", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.rate_connects, 0, "--rate-connects needs a number of calls (0: no rate block)");
     },
     H::Defences, "more calls than N from one address (IPv6: its /64)"},
    {"rate-seconds", "T", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.rate_seconds, 1, "--rate-seconds needs a number of seconds from 1");
     },
     H::Defences, "within T seconds are refused for"},
    {"rate-block-minutes", "B", M::Server,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.rate_block_minutes, 1, "--rate-block-minutes needs a number of minutes from 1");
     },
     H::Defences, "B minutes (defaults 5, 30, 10; N 0: never)"},
    {"logon-seconds", "S", M::Any,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.logon_seconds, 0, "--logon-seconds needs a number of seconds (0: no deadline)");
     },
     H::Defences, "time to give a name at the prompt (default 60; 0: none)"},
    {"key-rate", "N", M::Any,
     [](OptionState& s, std::string_view v) {
       return limit(s, v, s.options.key_rate, 0, "--key-rate needs a number of keys a second (0: no bound)");
     },
     H::Defences, "keys a caller may send a second; more are dropped\n(default 100; 0: no bound)"},
    {"board-ini", "PATH", M::ServerOnly,
     [](OptionState& s, std::string_view v) { return path_of(s, v, s.options.board_ini, "--board-ini needs a path"); },
     H::Defences,
     "the [BOARD] section of this INI file: the board's\nname, welcome screen, menu colours, scroller and limits"},
    {"log-file", "PATH", M::ServerOnly,
     [](OptionState& s, std::string_view v) { return path_of(s, v, s.options.log_file, "--log-file needs a path"); },
     H::Defences, "the sysop's log in PATH instead of standard error"},
    {"check-config", "", M::ServerOnly,
     [](OptionState& s, std::string_view) {
       s.options.check_config = true;
       return true;
     },
     H::Defences, "check the [BOARD] settings, the PEX, the library and\nthe folders the other options name, serve nobody"},
    {"run-as", "NAME", M::ServerOnly, run_as, H::Defences,
     "after binding, run as the account NAME and its groups\n(SIGHUP reads --board-ini again and reopens --log-file)"},

    {"keys", "T:TEXT", M::SingleCaller, keys, H::TestMode,
     "put TEXT into the keyboard ring at T ms (T: may be\nleft out); escapes \\r \\n \\t \\\\ \\xHH (repeatable)"},
    {"virtual-clock", "", M::SingleCaller,
     [](OptionState& s, std::string_view) {
       s.options.virtual_clock = true;
       return true;
     },
     H::TestMode, "pause_ms advances the clock instead of sleeping"},
    {"max-time", "MS", M::SingleCaller, max_time, H::TestMode, "the caller is lost once the clock passes MS"},
    {"trace", "FILE", M::SingleCaller,
     [](OptionState& s, std::string_view v) {
       s.options.trace_path = v;
       return true;
     },
     H::TestMode, "write every host operation to FILE"},
    {"screen", "FILE", M::SingleCaller,
     [](OptionState& s, std::string_view v) {
       s.options.screen_path = v;
       return true;
     },
     H::TestMode, "write the caller's screen to FILE at the end"},
});

}  // namespace

std::span<const OptionSpec> option_table() { return kOptions; }

const OptionSpec* find_option(std::string_view name) {
  for (const auto& option : kOptions) {
    if (option.name == name && !option.help_only) return &option;
  }
  return nullptr;
}

}  // namespace pbhost
