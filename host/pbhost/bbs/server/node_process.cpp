#include "host/pbhost/bbs/server/node_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dos/drive_table.h"
#include "host/pbhost/bbs/event_files.h"
#include "host/pbhost/bbs/server/node_connection.h"
#include "host/pbhost/bbs/server/sysop_log.h"
#include "host/pbhost/caller/connection.h"

namespace pbhost {

namespace {

constexpr std::array kEndStatuses{
    std::pair{SessionEnd::Quit, 0},           std::pair{SessionEnd::Failed, 1},
    std::pair{SessionEnd::CallerDropped, 10}, std::pair{SessionEnd::Idle, 11},
    std::pair{SessionEnd::HangUpRequest, 12}, std::pair{SessionEnd::Shutdown, 13},
    std::pair{SessionEnd::TimeUp, 14},        std::pair{SessionEnd::NoCall, 15},
};

// A node's folder is made on its first call; its parent must exist.
void make_host_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "pbhost: cannot make the host directory %s: %s\n", dir.c_str(), std::strerror(errno));
  }
}

// A hang-up request left for the caller before (a node that was killed)
// must not hang up the next one.
void remove_stale_hangup(const std::string& host_dir) {
  if (const auto path = dos::resolve_path(host_dir + kHangupFileName, dos::DriveTable{})) ::unlink(path->c_str());
}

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

HostOptions node_options(const HostOptions& server, int node) {
  HostOptions options = server;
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

int run_node(const HostOptions& server, NodeTable& table, const NodeCall& call) {
  const HostOptions options = node_options(server, call.node);
  const std::string host_dir = node_host_dir(options.host_dir, call.node);
  make_host_dir(host_dir);
  remove_stale_hangup(host_dir);

  NodeService service;
  service.logged_on = [&](const std::string& user) {
    table.log_on(call.node, user, std::time(nullptr));
    write_log({"logon", call.node, call.peer, user, std::nullopt, {}, {}, 0, transport_name(call.transport)});
  };
  service.node_list = [&] { return node_list_lines(table, call.node, std::time(nullptr)); };
  service.roster = &table;

  const auto connection = open_node_connection(options, call);
  if (!connection) return node_exit_status(SessionEnd::NoCall);
  return node_exit_status(serve_session(options, *connection, &service).end);
}

}  // namespace pbhost
