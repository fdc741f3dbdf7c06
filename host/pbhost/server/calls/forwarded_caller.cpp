/*
 * Puts the caller that a trusted proxy names in place of the proxy's own address, then applies the
 * range and limit checks to that caller. On telnet, take_proxy_header peeks until the header is
 * whole, takes exactly that header off the socket and hands its source to take_forwarded_caller.
 * The peer's address is checked first, because a header is only a claim and counts only from a
 * trusted range. Neither function closes the socket: that is left to whoever called them.
 */
#include "host/pbhost/server/calls/forwarded_caller.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "host/pbhost/caller/proxy/proxy_header.h"
#include "host/pbhost/caller/wire/byte_wire.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/defence/call_gate.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/log_lines.h"

namespace pbhost {

namespace {

// A proxy sends its header the moment it connects; a direct telnet client
// from a trusted address sends nothing first, and waits this long.
constexpr auto kHeaderWait = std::chrono::milliseconds(1000);
// While a header is only partly in, we look again after this long.
constexpr int kRecheckMs = 10;

// None when the socket has no peer any more; from_trusted_proxy then treats the call as not coming
// from a proxy.
std::optional<IpAddress> peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ip_of(address);
}

// An IPv6 host gets brackets only when a port follows, where its own colons would run into the
// port's: "[::1]:2323", but plain "::1".
std::string peer_text(const IpAddress& address, std::optional<std::uint16_t> port) {
  const std::string host = ip_text(address);
  if (!port) return host;
  return (address.v6 ? "[" + host + "]" : host) + ":" + std::to_string(*port);
}

}  // namespace

CidrList trusted_proxies(const ServerSettings& options) {
  CidrList list;
  std::string ignored;
  for (const auto& text : options.trusted_proxies) {
    // A range that does not parse is left out, and its error text is dropped.
    if (const auto range = parse_cidr(text, ignored)) list.add(*range);
  }
  return list;
}

bool from_trusted_proxy(const ServerSettings& options, const NodeCall& call) {
  if (options.trusted_proxies.empty()) return false;
  const auto address = peer_address(call.socket_fd);
  return address && trusted_proxies(options).contains(*address);
}

// The ranges are checked before the limit, and a null gate or null hosts skips its check.
// call.peer and call.group stay changed after a refusal, so the refusal lines name the real
// caller. The node's slot in hosts is not written here.
std::optional<std::string> take_forwarded_caller(const ServerSettings& options, NodeCall& call,
                                                 const IpAddress& address, std::optional<std::uint16_t> port) {
  // Copied before the next line overwrites it, so that the log can still name the proxy.
  const std::string via = call.peer;
  call.peer = peer_text(address, port);
  const std::string_view transport = transport_name(call.transport);
  write_log({.event = "forwarded", .node = call.node, .peer = call.peer, .transport = transport, .via = via});
  if (call.gate != nullptr) {
    if (const auto refusal = call.gate->check_ranges(address)) {
      log_refused({call.node, call.peer, transport}, metrics::refusal_word(refusal->why));
      return refusal->text;
    }
  }
  // Counted from log-on, when the node is taken; refused now if it would be then.
  call.group = address_group(address);
  if (call.hosts == nullptr) return std::nullopt;
  // This call's own node is left out, since its slot may already be filled from when the node was
  // handed out.
  if (within_address_limit(*call.hosts, call.group, options.max_per_address, call.node)) return std::nullopt;
  log_refused({call.node, call.peer, transport}, "address-limit");
  return address_limit_text(options.max_per_address);
}

bool take_proxy_header(const ServerSettings& options, NodeCall& call) {
  if (!from_trusted_proxy(options, call)) return true;
  const auto deadline = ByteWire::Clock::now() + kHeaderWait;
  char bytes[proxy::kMaxProxyHeader];
  std::size_t seen = 0;
  for (;;) {
    const int left = remaining_ms(deadline);
    pollfd p{call.socket_fd, POLLIN, 0};
    // Time is up or poll failed. A caller who sent nothing goes on as a plain call; one with only
    // part of a header is ended.
    if (left == 0 || ::poll(&p, 1, seen == 0 ? left : std::min(left, kRecheckMs)) < 0) return seen == 0;
    // Peeking leaves the bytes for the telnet connection. Each peek starts at the first byte
    // again, so n is the whole length so far and replaces seen instead of adding to it.
    const ssize_t n = ::recv(call.socket_fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return false;  // gone before saying anything
    if (n < 0) continue;
    seen = static_cast<std::size_t>(n);
    const auto header = proxy::parse_proxy_header(std::string_view(bytes, seen));
    switch (header.state) {
      case proxy::ProxyHeader::State::None: return true;  // the proxy's own telnet call
      case proxy::ProxyHeader::State::NeedMore:
        // The buffer is full and the header still not whole: another peek could show no more.
        if (seen == sizeof bytes) return false;
        continue;
      case proxy::ProxyHeader::State::Invalid:
        log_refused({call.node, call.peer, transport_name(call.transport)}, "bad-proxy-header");
        return false;
      case proxy::ProxyHeader::State::Done:
        // Only the header's own length is taken; caller bytes that came right behind it stay on
        // the socket.
        [[maybe_unused]] const ssize_t taken = ::recv(call.socket_fd, bytes, header.length, MSG_DONTWAIT);
        // A header that names no source leaves call.peer and call.group as they were.
        if (!header.source) return true;
        const auto refusal = take_forwarded_caller(options, call, *header.source, header.source_port);
        if (!refusal) return true;
        // The text has to go out before returning false, as open_node_connection then closes the
        // socket.
        refuse_call(call.transport, call.socket_fd, *refusal);
        return false;
    }
  }
}

}  // namespace pbhost
