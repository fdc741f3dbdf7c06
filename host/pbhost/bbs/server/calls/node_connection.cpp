#include "host/pbhost/bbs/server/calls/node_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/pbhost/bbs/server/calls/forwarded_caller.h"
#include "host/pbhost/bbs/server/sysop_log.h"
#include "host/pbhost/caller/ssh/ssh_module.h"
#include "host/pbhost/bbs/server/calls/web_call.h"
#include "host/pbhost/caller/websocket/web_request.h"

namespace pbhost {

namespace {

// Loaded, and the key read or made, by the listener; its nodes inherit both.
const ssh::SshModule* g_ssh = nullptr;
std::optional<ssh::HostKey> g_ssh_host_key;

// The log names the key file wherever the server was started.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

bool prepare_ssh_host_key(const HostOptions& options) {
  std::string error;
  g_ssh = ssh::load_ssh_module(error);
  if (!g_ssh) {
    std::fprintf(stderr, "pbhost: %s\n", error.c_str());
    return false;
  }
  const std::string path = absolute_path(options.ssh_host_key);
  auto result = g_ssh->load_or_make_host_key(path);
  if (!result.key) {
    std::fprintf(stderr, "pbhost: %s (see --ssh-host-key)\n", result.error.c_str());
    return false;
  }
  LogEvent event{result.key->made ? "host-key-made" : "host-key", 0, {}, std::nullopt, std::nullopt, {}};
  event.transport = transport_name(Transport::Ssh);
  event.path = path;
  event.fingerprint = result.key->fingerprint;
  write_log(event);
  g_ssh_host_key = std::move(result.key);
  return true;
}

std::unique_ptr<Connection> not_served(const NodeCall& call) {
  write_log({"refused", call.node, call.peer, std::nullopt, std::nullopt, "transport-not-built", {}, 0,
             transport_name(call.transport)});
  ::close(call.socket_fd);
  return nullptr;
}

std::unique_ptr<Connection> open_ssh_call(const HostOptions& options, const NodeCall& call) {
  if (!g_ssh_host_key) return not_served(call);
  SshSettings ssh;
  ssh.max_backlog = options.max_backlog;
  ssh.accounts = call.ssh_accounts;
  return g_ssh->open_connection(call.socket_fd, *g_ssh_host_key, ssh);
}

// SSH allows lines of text before its version line (OpenSSH's client shows
// them with -v only); the client then ends at once instead of waiting for
// a key exchange. Its own version line is read if it is there already, so
// that closing does not reset the connection under the text.
void refuse_ssh_call(int fd, std::string_view text) {
  const std::string line = std::string(text) + "\r\n";
  [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char unread[512];
  [[maybe_unused]] const ssize_t m = ::recv(fd, unread, sizeof unread, MSG_DONTWAIT);
}

}  // namespace

std::unique_ptr<Connection> open_node_connection(const HostOptions& options, NodeCall& call) {
  switch (call.transport) {
    case Transport::Telnet: {
      if (!take_proxy_header(options, call)) {
        ::close(call.socket_fd);
        return nullptr;
      }
      TelnetSettings telnet;
      telnet.max_backlog = options.max_backlog;
      return open_telnet_connection(call.socket_fd, telnet);
    }
    case Transport::Ssh: return open_ssh_call(options, call);
    case Transport::Web: return open_web_call(options, call);
  }
  return not_served(call);
}

bool prepare_node_connections(const HostOptions& options, const std::vector<ListenSocket>& sockets) {
  const bool ssh = std::any_of(sockets.begin(), sockets.end(),
                               [](const ListenSocket& socket) { return socket.transport == Transport::Ssh; });
  return !ssh || prepare_ssh_host_key(options);
}

void refuse_call(Transport transport, int fd, std::string_view text) {
  if (transport == Transport::Ssh) return refuse_ssh_call(fd, text);
  const std::string line =
      transport == Transport::Web ? websocket::refusal_response(text) : "\r\n" + std::string(text) + "\r\n";
  [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace pbhost
