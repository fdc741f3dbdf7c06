/*
 * Carries one call through its own process, from opening the line to an exit status that the
 * parent can turn back into a SessionEnd. run_node sets up options, console and log-on, opens the
 * connection, then gives serve_session the hooks that follow the caller. They share run_node's
 * copy of the call by reference, so a node number set at log-on is seen by all of them.
 */
#include "host/pbhost/server/node_process.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <utility>

#include "dos/drive_table.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/accounts/node_logon.h"
#include "host/pbhost/server/accounts/ssh_accounts.h"
#include "host/pbhost/server/board/node_status_file.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/control/console_node.h"
#include "host/pbhost/server/defence/logon_failures.h"
#include "host/pbhost/server/node_session_hooks.h"

namespace pbhost {

namespace {

// Read in both directions, so each end and each status may stand here only once: the first match
// wins. Idle leaves as 11, and 11 reads back as Idle.
constexpr std::array kEndStatuses{
    std::pair{SessionEnd::Quit, 0},           std::pair{SessionEnd::Failed, 1},
    std::pair{SessionEnd::CallerDropped, 10}, std::pair{SessionEnd::Idle, 11},
    std::pair{SessionEnd::HangUpRequest, 12}, std::pair{SessionEnd::Shutdown, 13},
    std::pair{SessionEnd::TimeUp, 14},        std::pair{SessionEnd::NoCall, 15},
    std::pair{SessionEnd::LogonTimeout, 16},  std::pair{SessionEnd::LogonRefused, 17},
};

std::string padded(std::string text, std::size_t width) {
  // Without the test, resize would cut a text longer than width.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

int node_exit_status(SessionEnd end) {
  for (const auto& [e, status] : kEndStatuses) {
    if (e == end) return status;
  }
  // An end missing from the table leaves as 1, which reads back as Failed.
  return 1;
}

std::optional<SessionEnd> session_end_of_status(int status) {
  for (const auto& [e, s] : kEndStatuses) {
    if (s == status) return e;
  }
  return std::nullopt;
}

ServerSettings node_options(const ServerSettings& server, int node) {
  ServerSettings options = server;
  options.node = static_cast<std::int16_t>(node);
  options.peers.clear();
  // With 3 nodes, node 2 gets peers 1 and 3; node 0, a caller not yet logged on, gets all three.
  for (int other = 1; other <= server.nodes; ++other) {
    if (other != node) options.peers[other] = node_host_dir(server.host_dir, other);
  }
  return options;
}

std::vector<std::string> node_list_lines(const NodeTable& table, int viewer, std::time_t now) {
  const auto busy = table.busy();
  std::vector<std::string> lines{
      " " + std::to_string(busy.size()) + " of " + std::to_string(table.size()) + " nodes in use.", ""};
  for (const auto& entry : busy) {
    std::string who = entry.state == NodeState::Online ? entry.user : "(logging on)";
    if (entry.node == viewer) who += " (you)";
    // A clock set back would give a negative time, shown as 0; part minutes are dropped, so 119
    // seconds show as 1.
    const auto minutes = std::max<std::time_t>(0, now - entry.since) / 60;
    lines.push_back(padded(" Node " + std::to_string(entry.node), 11) + padded(who, 43) + "on for " +
                    std::to_string(minutes) + " min");
  }
  return lines;
}

int run_node(const ServerSettings& server, NodeTable& table, const NodeCall& accepted) {
  NodeCall call = accepted;  // opening the line may learn the caller's real address; log-on, the node
  // Keeps the node number the call had at the start; what happens after log-on must read call.node
  // instead.
  const ServerSettings options = node_options(server, call.node);
  dos::DriveTable drives;
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);
  // An event folder that does not resolve becomes empty, which also leaves the shared status
  // without a folder, so nothing is published there.
  const std::string events = dos::resolve_path(options.event_dir, drives).value_or("");
  const NodeStatusWriter shared_status{events.empty() ? std::string() : node_status_folder(events), options.machine,
                                       options.first_node, options.last_node, call.listener};
  ConsoleNode console(options, table,
                      {call.node, std::string(transport_name(call.transport)), call.peer, call.channel_fd});
  const auto called = std::chrono::steady_clock::now();
  // Takes call by reference, as its node and group are looked up at each failure, not when this is
  // made.
  const auto failed_once = [&call] {
    // The group as the per-address limit counts it now: behind a trusted proxy, the caller's.
    if (!call.logon_failures) return;
    const std::string group =
        call.node > 0 && call.hosts ? call.hosts->group(call.node).value_or(call.group) : call.group;
    if (!group.empty()) call.logon_failures->add(call.failure_slot, group);
  };
  // Declared outside the if because call.ssh_accounts points into it: it must live until the
  // session is over.
  std::optional<SshAccounts> ssh_accounts;
  if (!options.users_store.empty() && call.transport == Transport::Ssh) {
    call.ssh_accounts = &ssh_accounts.emplace(options, call.node, call.peer, failed_once).check();
  }
  // Stays empty without a users store, and the hooks then ask for a name only.
  AccountLogOn account_log_on;
  if (!options.users_store.empty()) {
    account_log_on = account_logon_of_node(
        options, table, call.node, call.peer, ssh_accounts ? &*ssh_accounts : nullptr,
        [&] { return NodeSessionHooks::node_to_show(table, options); }, failed_once);
  }
  // Times the opening alone, for the bound on the terminal probe; called, taken earlier, also
  // covers the set-up and log-on.
  const auto opening = std::chrono::steady_clock::now();
  auto opened = open_node_connection(options, call);
  // No hooks exist yet, so a line that fails to open leaves with 15 and no log-off steps.
  if (!opened) return node_exit_status(SessionEnd::NoCall);
  // A web caller may have asked for plain mode.
  const OpenedLine line{
      call.plain, call.screen_reader,
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opening),
      opened->terminal_type()};
  NodeSessionHooks hooks(options, table, call, console, shared_status, events, called, std::move(account_log_on), line);
  // Takes opened over, so the terminal type had to be read from it before this.
  const auto connection = console.watch(std::move(opened));
  const int status = node_exit_status(console.session_end(serve_session(options, *connection, hooks)));
  // Logging off does this too; the repeat covers a session that ended without getting that far,
  // and does nothing when no node was taken.
  hooks.no_longer_counted();
  // The listener died: nobody will free this node's status, and the log-off is said.
  if (::getppid() != call.listener && !shared_status.folder.empty() && call.node > 0) shared_status.remove(call.node);
  return status;
}

}  // namespace pbhost
