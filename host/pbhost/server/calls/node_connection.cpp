#include "host/pbhost/server/calls/node_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "host/pbhost/caller/keys/key_rate_limit.h"
#include "host/pbhost/caller/ssh/ssh_module.h"
#include "host/pbhost/caller/websocket/web_request.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/calls/forwarded_caller.h"
#include "host/pbhost/server/calls/web_call.h"
#include "host/pbhost/server/log_lines.h"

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

bool prepare_ssh_host_key(const ServerSettings& options) {
  std::string error;
  g_ssh = ssh::load_ssh_module(error);
  if (!g_ssh) {
    report_problem("ssh-module", error);
    return false;
  }
  const std::string path = absolute_path(options.ssh_host_key);
  auto result = g_ssh->load_or_make_host_key(path);
  if (!result.key) {
    report_problem("ssh-host-key", result.error + " (see --ssh-host-key)");
    return false;
  }
  log_host_key(result.key->made, path, result.key->fingerprint);
  g_ssh_host_key = std::move(result.key);
  return true;
}

std::unique_ptr<Connection> not_served(const NodeCall& call) {
  log_refused({call.node, call.peer, transport_name(call.transport)}, "transport-not-built");
  ::close(call.socket_fd);
  return nullptr;
}

std::unique_ptr<Connection> open_ssh_call(const ServerSettings& options, const NodeCall& call) {
  if (!g_ssh_host_key) return not_served(call);
  SshSettings ssh;
  ssh.max_backlog = options.max_backlog;
  ssh.read_per_second = line_read_rate(options);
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

std::unique_ptr<Connection> open_node_connection(const ServerSettings& options, NodeCall& call) {
  switch (call.transport) {
    case Transport::Telnet: {
      if (!take_proxy_header(options, call)) {
        ::close(call.socket_fd);
        return nullptr;
      }
      TelnetSettings telnet;
      telnet.max_backlog = options.max_backlog;
      telnet.read_per_second = line_read_rate(options);
      return open_telnet_connection(call.socket_fd, telnet);
    }
    case Transport::Ssh: return open_ssh_call(options, call);
    case Transport::Web: return open_web_call(options, call);
  }
  return not_served(call);
}

bool prepare_node_connections(const ServerSettings& options, const std::vector<ListenSocket>& sockets) {
  const bool ssh = std::any_of(sockets.begin(), sockets.end(),
                               [](const ListenSocket& socket) { return socket.transport == Transport::Ssh; });
  return !ssh || prepare_ssh_host_key(options);
}

std::size_t line_read_rate(const ServerSettings& options) {
  return static_cast<std::size_t>(std::max(options.key_rate, 0)) * kIntakeFactor;
}

void refuse_call(Transport transport, int fd, std::string_view text) {
  if (transport == Transport::Ssh) return refuse_ssh_call(fd, text);
  const std::string line =
      transport == Transport::Web ? websocket::refusal_response(text) : "\r\n" + std::string(text) + "\r\n";
  [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace pbhost
