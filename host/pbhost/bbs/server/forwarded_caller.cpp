#include "host/pbhost/bbs/server/forwarded_caller.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "host/pbhost/bbs/server/caller_hosts.h"
#include "host/pbhost/bbs/server/listen_socket.h"
#include "host/pbhost/bbs/server/node_connection.h"
#include "host/pbhost/bbs/server/sysop_log.h"
#include "host/pbhost/caller/byte_wire.h"
#include "host/pbhost/caller/proxy/proxy_header.h"

namespace pbhost {

namespace {

// A proxy sends its header the moment it connects; a direct telnet client
// from a trusted address sends nothing first, and waits this long.
constexpr auto kHeaderWait = std::chrono::milliseconds(1000);
// While a header is only partly in, we look again after this long.
constexpr int kRecheckMs = 10;

std::optional<common::IpAddress> peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return common::parse_ip_address(host_text(address));
}

std::string peer_text(const common::IpAddress& address, std::optional<std::uint16_t> port) {
  const std::string host = common::ip_text(address);
  if (!port) return host;
  return (address.v6 ? "[" + host + "]" : host) + ":" + std::to_string(*port);
}

}  // namespace

bool from_trusted_proxy(const HostOptions& options, const NodeCall& call) {
  if (options.trusted_proxies.empty()) return false;
  const auto address = peer_address(call.socket_fd);
  return address && common::any_contains(options.trusted_proxies, *address);
}

bool take_forwarded_caller(const HostOptions& options, NodeCall& call, const common::IpAddress& address,
                           std::optional<std::uint16_t> port) {
  const std::string via = call.peer;
  const std::string host = common::ip_text(address);
  call.peer = peer_text(address, port);
  const std::string_view transport = transport_name(call.transport);
  write_log({.event = "forwarded", .node = call.node, .peer = call.peer, .transport = transport, .via = via});
  if (call.hosts == nullptr) return true;
  call.hosts->set(call.node, host, call.peer);
  if (within_address_limit(*call.hosts, host, options.max_per_address, call.node)) return true;
  write_log({"refused", call.node, call.peer, std::nullopt, std::nullopt, "address-limit", {}, 0, transport});
  return false;
}

bool take_proxy_header(const HostOptions& options, NodeCall& call) {
  if (!from_trusted_proxy(options, call)) return true;
  const auto deadline = ByteWire::Clock::now() + kHeaderWait;
  char bytes[proxy::kMaxProxyHeader];
  std::size_t seen = 0;
  for (;;) {
    const int left = remaining_ms(deadline);
    pollfd p{call.socket_fd, POLLIN, 0};
    if (left == 0 || ::poll(&p, 1, seen == 0 ? left : std::min(left, kRecheckMs)) < 0) return seen == 0;
    const ssize_t n = ::recv(call.socket_fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return false;  // gone before saying anything
    if (n < 0) continue;
    seen = static_cast<std::size_t>(n);
    const auto header = proxy::parse_proxy_header(std::string_view(bytes, seen));
    switch (header.state) {
      case proxy::ProxyHeader::State::None: return true;  // the proxy's own telnet call
      case proxy::ProxyHeader::State::NeedMore:
        if (seen == sizeof bytes) return false;
        continue;
      case proxy::ProxyHeader::State::Invalid:
        write_log({"refused", call.node, call.peer, std::nullopt, std::nullopt, "bad-proxy-header", {}, 0,
                   transport_name(call.transport)});
        return false;
      case proxy::ProxyHeader::State::Done:
        [[maybe_unused]] const ssize_t taken = ::recv(call.socket_fd, bytes, header.length, MSG_DONTWAIT);
        if (!header.source) return true;
        if (take_forwarded_caller(options, call, *header.source, header.source_port)) return true;
        refuse_call(call.transport, call.socket_fd, address_limit_text(options.max_per_address));
        return false;
    }
  }
}

}  // namespace pbhost
