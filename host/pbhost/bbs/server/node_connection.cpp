#include "host/pbhost/bbs/server/node_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/pbhost/bbs/server/sysop_log.h"

namespace pbhost {

namespace {

std::unique_ptr<Connection> not_served(const NodeCall& call) {
  write_log({"refused", call.node, call.peer, std::nullopt, std::nullopt, "transport-not-built", {}, 0,
             transport_name(call.transport)});
  ::close(call.socket_fd);
  return nullptr;
}

}  // namespace

std::unique_ptr<Connection> open_node_connection(const HostOptions& options, const NodeCall& call) {
  switch (call.transport) {
    case Transport::Telnet: {
      TelnetSettings telnet;
      telnet.max_backlog = options.max_backlog;
      return open_telnet_connection(call.socket_fd, telnet);
    }
    case Transport::Ssh: return not_served(call);
    case Transport::Web: return not_served(call);
  }
  return not_served(call);
}

void refuse_call(Transport, int fd, std::string_view text) {
  const std::string line = "\r\n" + std::string(text) + "\r\n";
  [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace pbhost
