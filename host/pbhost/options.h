// pbhost's command line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/pbhost/bbs/settings/board_look.h"
#include "host/pbhost/caller/transport.h"
#include "term/charset.h"

namespace pbhost {

// One --keys option: bytes that reach the keyboard ring at a clock time.
struct ScriptedKeys {
  std::int64_t at_ms = 0;
  std::string bytes;
};

// Where the node server listens: a numeric IPv4 or IPv6 address and a port
// (0: any free port, which the log names).
struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

// One listening socket of the node server. Plain: its callers start in the
// plain mode for screen readers.
struct Listening {
  Transport transport = Transport::Telnet;
  ListenAddress address;
  bool plain = false;
};

inline constexpr int kMaxListenerNodes = 250;
inline constexpr int kDefaultIdleMinutes = 10;

struct HostOptions {
  std::int16_t node = 1;
  std::int16_t nodes = 1;
  bool nodes_given = false;  // a door announces only to the nodes given
  std::string host_dir;  // always ends in '/'; "%d" stands for the node number
  std::vector<std::pair<char, std::string>> drives;
  std::optional<term::Charset> charset;  // none: from the locale
  bool line_editing = true;               // the caller's terminal has ICH/DCH
  bool menu = false;
  std::string user;
  std::map<int, std::string> peers;  // node number -> its host directory
  std::string event_dir = "g:\\";
  std::string door32_path;  // run as a door: the caller's line and name from this drop file
  // A door's log-on and log-off notices go to nodes 1 to this only: the BBS's.
  std::optional<int> announced_nodes;
  // A door's caller goes back to their BBS at this clock time (from the drop file).
  std::optional<std::int64_t> time_limit_ms;

  std::vector<ScriptedKeys> keys;
  bool virtual_clock = false;
  std::optional<std::int64_t> max_time_ms;
  std::string trace_path;
  std::string screen_path;

  // The node server: each caller on a socket is a node of its own.
  std::vector<Listening> listens;
  bool socket_activation = false;  // the listening sockets are inherited from fd 3 on
  std::optional<int> idle_minutes;  // none: 10 for the node server, never for a single caller; 0: never
  int max_per_address = 3;
  std::size_t max_backlog = 64 * 1024;
  // The node server as a service: [BOARD] of --board-ini and --log-file
  // are read again on SIGHUP; --user is the account after binding.
  std::string board_ini;
  std::string log_file;
  std::string account;
  BoardLook board;
  // The node server's own nodes (--nodes FIRST-LAST); nodes is then the
  // board's highest node (--board-nodes, by default last_node).
  int first_node = 1;
  int last_node = 1;
  std::string run_dir;  // this machine's folder of node locks; empty: the default
  std::string machine;  // this machine's name in the shared node table; empty: the host name
  // The sysop's console: the node server listens here, and without a
  // listening option pbhost is the sysop's side, sending control_command.
  std::string control_path;
  std::vector<std::string> control_command;
  // The accounts of these names are sysops, whatever their level, and no
  // sign-up takes the names (any case): --sysop, and SYSOP= of [BOARD].
  std::vector<std::string> sysops;
  // The board's accounts (users/user_store.h): an SQLite file or a
  // PostgreSQL connection; with users_command and no listening option,
  // pbhost runs that command on the store and ends.
  std::string users_store;
  std::vector<std::string> users_command;  // from its word "users" on
  bool new_users = true;   // an unknown name may sign up
  int sysop_level = 255;   // accounts at this level or above are sysops

  // Defences of the node server; the [BOARD] section may set these too.
  std::vector<std::string> allow;  // address ranges (CIDR), checked when given
  std::vector<std::string> deny;
  std::string deny_file;        // more ranges to deny, one a line, re-read on reload
  int rate_connects = 5;        // more calls than this from one address group...
  int rate_seconds = 30;        // ...within this many seconds...
  int rate_block_minutes = 10;  // ...are refused for this long (rate_connects 0: never)
  int logon_seconds = 60;       // to give a name at the prompt (0: no deadline)
  int key_rate = 100;           // keys a caller may send a second (0: no bound)
  // The sysop's HTTP server for /status and /metrics.
  std::optional<ListenAddress> status_listen;
  // The SSH callers' host key; made there at start-up when missing. A
  // relative path is the current directory's.
  std::string ssh_host_key = "ssh_host_ed25519_key";
  // Proxies whose word on the caller's address is taken (X-Forwarded-For,
  // the PROXY protocol).
  std::vector<std::string> trusted_proxies;  // CIDR ranges
  std::string web_root;  // the web terminal's files; empty: beside the program

  std::string pex_path;
  std::vector<std::string> pex_args;

  bool serves_nodes() const { return !listens.empty() || socket_activation; }
  bool sends_control_command() const { return !control_path.empty() && !serves_nodes(); }
  bool runs_users_command() const { return !users_store.empty() && !serves_nodes() && !users_command.empty(); }
};

// The host directory of a node: every "%d" of the pattern is its number.
std::string node_host_dir(std::string_view pattern, int node);

struct ParsedCommandLine {
  std::optional<HostOptions> options;  // none: help or version asked for, or an error
  bool help = false;
  bool version = false;
  std::string make_ssh_host_key;  // --make-ssh-host-key PATH: that is all to do
  std::string error;  // a one-line message for the person, when not empty
};

ParsedCommandLine parse_command_line(int argc, char** argv);
const char* help_text();

}  // namespace pbhost
