// One node of the node server: the process the listener forks for a caller.
// It serves the caller on the accepted socket and tells the listener how
// the session ended through its exit status.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "host/pbhost/caller/ssh/ssh_account_check.h"
#include "host/pbhost/node/session.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

class CallerHosts;
class CallGate;
class LogonFailures;

struct NodeCall {
  int node = 0;  // 0 until the caller logs on
  int socket_fd = -1;
  std::string peer;   // for the log
  std::string group;  // the caller's address group; empty: a trusted proxy's, not yet named
  int claim_fd = -1;  // the node's end of its claim line (admission/claim_line.h)
  Transport transport = Transport::Telnet;
  bool plain = false;                             // the caller starts in plain mode (a screen reader's port)
  pid_t listener = 0;                             // the listener that forked this node
  int channel_fd = -1;                            // the node's end of its line from the listener (the console's orders)
  CallerHosts* hosts = nullptr;                   // the per-address limit's table, shared with the listener
  LogonFailures* logon_failures = nullptr;        // counted for the rate block, shared with the listener
  int failure_slot = 0;                           // this process's slot there (0: none)
  const CallGate* gate = nullptr;                 // the listener's defences, as of the fork
  const SshAccountCheck* ssh_accounts = nullptr;  // an SSH caller's log-on by key or password
  bool screen_reader = false;                     // the web page's screen-reader switch is on
};

// The options of one node of a server with these options.
ServerSettings node_options(const ServerSettings& server, int node);

// Runs in the forked child; returns its exit status.
int run_node(const ServerSettings& server, NodeTable& table, const NodeCall& call);

int node_exit_status(SessionEnd end);
// nullopt: not a status run_node gives (the node failed in another way).
std::optional<SessionEnd> session_end_of_status(int status);

// The node list as the menu shows it to the caller on node viewer.
std::vector<std::string> node_list_lines(const NodeTable& table, int viewer, std::time_t now);

}  // namespace pbhost
