// What the node server runs with: where it listens, its own nodes among
// the board's, its service set-up, the sysop's console and status, and
// its defences. Each call's node starts from the NodeSettings it extends
// (see node_options). The command line and the [BOARD] reader fill it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/pbhost/caller/transport.h"
#include "host/pbhost/node/node_settings.h"

namespace pbhost {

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

struct ServerSettings : NodeSettings {
  // Each caller on a socket is a node of its own.
  std::vector<Listening> listens;
  bool socket_activation = false;  // the listening sockets are inherited from fd 3 on
  int max_per_address = 3;
  // Connections logging on hold no node; these bound them (admission/).
  int logging_on_per_address = 2;
  int logging_on_pool = 32;
  // The node server as a service: [BOARD] of --board-ini and --log-file
  // are read again on SIGHUP; account is the one to become after binding.
  std::string board_ini;
  std::string log_file;
  std::string account;
  // The node server's own nodes (--nodes FIRST-LAST); nodes is then the
  // board's highest node (--board-nodes, by default last_node).
  int first_node = 1;
  int last_node = 1;
  std::string run_dir;  // this machine's folder of node locks; empty: the default
  std::string machine;  // this machine's name in the shared node table; empty: the host name
  // The sysop's console listens here.
  std::string control_path;
  // The board's accounts (users/user_store.h): an SQLite file or a
  // PostgreSQL connection; empty: names are taken as typed.
  std::string users_store;
  bool new_users = true;  // an unknown name may sign up
  int sysop_level = 255;  // accounts at this level or above are sysops
  // The name and address of a node's caller in its process title, which
  // every local account sees; by default only the node and transport.
  bool title_callers = false;

  // Defences; the [BOARD] section may set these too.
  std::vector<std::string> allow;  // address ranges (CIDR), checked when given
  std::vector<std::string> deny;
  std::string deny_file;        // more ranges to deny, one a line, re-read on reload
  int rate_connects = 5;        // more calls than this from one address group...
  int rate_seconds = 30;        // ...within this many seconds...
  int rate_block_minutes = 10;  // ...are refused for this long (rate_connects 0: never)
  // The sysop's HTTP server for /status and /metrics.
  std::optional<ListenAddress> status_listen;
  // The SSH callers' host key; made there at start-up when missing. A
  // relative path is the current directory's.
  std::string ssh_host_key = "ssh_host_ed25519_key";
  // Proxies whose word on the caller's address is taken (X-Forwarded-For,
  // the PROXY protocol).
  std::vector<std::string> trusted_proxies;  // CIDR ranges
  std::string web_root;                      // the web terminal's files; empty: beside the program

  [[nodiscard]] bool serves_nodes() const { return !listens.empty() || socket_activation; }
};

}  // namespace pbhost
