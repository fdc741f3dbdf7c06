#include "host/pbhost/server/node_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "dos/drive_table.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/server/admission/claim_line.h"
#include "host/pbhost/server/control/console_node.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/board/node_status_file.h"
#include "host/pbhost/server/log_lines.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/accounts/node_logon.h"
#include "host/pbhost/server/accounts/ssh_accounts.h"
#include "host/pbhost/server/defence/logon_failures.h"
#include "host/pbhost/caller/connection.h"

namespace pbhost {

namespace {

constexpr std::array kEndStatuses{
    std::pair{SessionEnd::Quit, 0},           std::pair{SessionEnd::Failed, 1},
    std::pair{SessionEnd::CallerDropped, 10}, std::pair{SessionEnd::Idle, 11},
    std::pair{SessionEnd::HangUpRequest, 12}, std::pair{SessionEnd::Shutdown, 13},
    std::pair{SessionEnd::TimeUp, 14},        std::pair{SessionEnd::NoCall, 15},
    std::pair{SessionEnd::LogonTimeout, 16},  std::pair{SessionEnd::LogonRefused, 17},
};

// A node's folder is made on its first call; its parent must exist.
void make_host_dir(const std::string& dir, int node) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    const std::string detail = "cannot make the host directory " + dir + ": " + std::strerror(errno);
    report_problem("host-dir", detail, node);
  }
}

// A hang-up request left for the caller before (a node that was killed)
// must not hang up the next one.
void remove_stale_hangup(const std::string& host_dir) {
  if (const auto path = dos::resolve_path(host_dir + kHangupFileName, dos::DriveTable{})) ::unlink(path->c_str());
}

// The listener answers at once; a listener too busy to in this time is as good as gone.
constexpr std::chrono::milliseconds kClaimWait{5000};

std::string_view charset_word(term::Charset charset) { return charset == term::Charset::Utf8 ? "utf8" : "cp437"; }

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

int node_exit_status(SessionEnd end) {
  for (const auto& [e, status] : kEndStatuses) {
    if (e == end) return status;
  }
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
  for (int other = 1; other <= server.nodes; ++other) {
    if (other != node) options.peers[other] = node_host_dir(server.host_dir, other);
  }
  return options;
}

std::vector<std::string> node_list_lines(const NodeTable& table, int viewer, std::time_t now) {
  const auto busy = table.busy();
  std::vector<std::string> lines{" " + std::to_string(busy.size()) + " of " + std::to_string(table.size()) +
                                     " nodes in use.",
                                 ""};
  for (const auto& entry : busy) {
    std::string who = entry.state == NodeState::Online ? entry.user : "(logging on)";
    if (entry.node == viewer) who += " (you)";
    const auto minutes = std::max<std::time_t>(0, now - entry.since) / 60;
    lines.push_back(padded(" Node " + std::to_string(entry.node), 11) + padded(who, 43) + "on for " +
                    std::to_string(minutes) + " min");
  }
  return lines;
}

int run_node(const ServerSettings& server, NodeTable& table, const NodeCall& accepted) {
  NodeCall call = accepted;  // opening the line may learn the caller's real address; log-on, the node
  const ServerSettings options = node_options(server, call.node);
  dos::DriveTable drives;
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);
  const std::string events = dos::resolve_path(options.event_dir, drives).value_or("");
  dos::FolderListings listings;
  const NodeStatusWriter shared_status{events.empty() ? std::string() : node_status_folder(events), options.machine,
                                options.first_node, options.last_node, call.listener};
  // The other listeners of the board see this node's caller come and go.
  const auto publish = [&](NodeEntry entry) {
    if (shared_status.folder.empty()) return;
    if (const std::string error = shared_status.write(entry); !error.empty()) {
      report_problem("node-status", error, call.node);
    }
  };
  const auto clear_own_events = [&] {
    if (!events.empty()) remove_events_for(events, call.node, listings);
  };

  // A call that is ending (its goodbye on its way, its node to be reaped)
  // is no call of its address any more; the peer stays for the log-off line.
  const auto no_longer_counted = [&] {
    if (call.hosts && call.node > 0) call.hosts->set(call.node, {}, call.peer);
  };

  ConsoleNode console(options, table, {call.node, std::string(transport_name(call.transport)), call.peer, call.channel_fd});
  const auto called = std::chrono::steady_clock::now();
  std::optional<std::pair<std::string, std::string>> terminal;  // its type and charset, once settled
  NodeService service;
  service.node_to_show = [&] { return table.lowest_free().value_or(options.first_node); };
  service.take_node = [&](const std::string&) {
    const LogOnAsk ask{table.lowest_free().value_or(0), call.group, call.peer, std::string(transport_name(call.transport))};
    const auto answer = ask_for_node(call.claim_fd, ask, kClaimWait);
    ::close(call.claim_fd);
    call.claim_fd = -1;
    if (!answer) return NodeTaken{0, "The system cannot take your call just now: please call again later."};
    if (answer->node == 0) return NodeTaken{0, answer->text};
    call.node = answer->node;  // answer->lock_fd stays open: the node's lock, held while this process lives
    const std::string host_dir = node_host_dir(options.host_dir, call.node);
    make_host_dir(host_dir, call.node);
    remove_stale_hangup(host_dir);
    console.took_node(call.node);
    if (terminal) table.set_terminal(call.node, terminal->first, terminal->second);
    return NodeTaken{call.node, {}};
  };
  service.logged_on = [&](const std::string& user) {
    // Nobody sends to a node before it is on: what is there is the last caller's.
    clear_own_events();
    table.log_on(call.node, user, std::time(nullptr));
    metrics::count_logon_time(std::chrono::duration<double>(std::chrono::steady_clock::now() - called).count());
    publish(table.entry(call.node));
    log_logon({call.node, call.peer, transport_name(call.transport)}, user);
    console.logged_on(user);
  };
  // No notice is sent to a node that is leaving; the log-off's read of the
  // folder, made after that, finds every one sent before.
  service.logging_off = [&] {
    table.logging_off(call.node);
    no_longer_counted();
    NodeEntry gone;
    gone.node = call.node;
    publish(gone);
    listings.forget();
  };
  service.logged_off = clear_own_events;
  service.keys_seen = [&] {
    if (call.node > 0) table.key_pressed(call.node, std::time(nullptr));
  };
  service.node_list = [&] { return node_list_lines(table, call.node, std::time(nullptr)); };
  service.roster = &table;
  service.listings = &listings;
  const auto failed_once = [&call] {
    // The group as the per-address limit counts it now: behind a trusted proxy, the caller's.
    if (!call.logon_failures) return;
    const std::string group = call.node > 0 && call.hosts ? call.hosts->group(call.node).value_or(call.group) : call.group;
    if (!group.empty()) call.logon_failures->add(call.failure_slot, group);
  };
  std::optional<SshAccounts> ssh_accounts;
  if (!options.users_store.empty() && call.transport == Transport::Ssh) {
    call.ssh_accounts = &ssh_accounts.emplace(options, call.node, call.peer, failed_once).check();
  }
  if (!options.users_store.empty()) {
    service.log_on =
        account_logon_of_node(options, table, call.node, call.peer, ssh_accounts ? &*ssh_accounts : nullptr,
                              service.node_to_show, failed_once);
  }
  service.hang_up_sent = [&](int other) { console.hang_up_sent(other); };
  service.note = [&](std::string_view about, std::string_view detail) { report_problem(about, detail, call.node); };

  // The status folder is inside the event folder: there a notice's making
  // does not hold up the links and reads in the event folder itself.
  service.draft_dir = shared_status.folder;

  const auto opening = std::chrono::steady_clock::now();
  auto opened = open_node_connection(options, call);
  if (!opened) return node_exit_status(SessionEnd::NoCall);
  service.plain = call.plain;  // a web caller may have asked for it
  service.screen_reader = call.screen_reader;
  service.line_opened_in =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opening);
  service.terminal_settled = [&, type = opened->terminal_type()](const TerminalTraits& settled) {
    terminal.emplace(type, charset_word(settled.charset));
    if (call.node > 0) table.set_terminal(call.node, terminal->first, terminal->second);
  };
  const auto connection = console.watch(std::move(opened));
  const int status = node_exit_status(console.session_end(serve_session(options, *connection, &service).end));
  no_longer_counted();
  // The listener died: nobody will free this node's status, and the log-off is said.
  if (::getppid() != call.listener && !shared_status.folder.empty() && call.node > 0) shared_status.remove(call.node);
  return status;
}

}  // namespace pbhost
