/*
 * Finds the caller's address in a copy of the first bytes on a socket. The peek loop hands all
 * that has arrived to forwarded_caller_in, which picks the PROXY or the HTTP reading by transport.
 * Its nullopt does not tell "not whole yet" from "names nobody", so the loop looks again after
 * either until the time is up or the buffer is full. SSH calls are never looked at.
 */
#include "host/pbhost/server/calls/forwarded_peek.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <string>

#include "host/pbhost/caller/proxy/forwarded_for.h"
#include "host/pbhost/caller/proxy/proxy_header.h"

namespace pbhost {

namespace {

namespace http = boost::beast::http;

// The web listener's own bound on a request's header.
constexpr std::size_t kMaxRequestHeader = 8 * 1024;

// A new parser for each look, because each peek delivers the request from its start again.
std::optional<IpAddress> in_request(std::string_view bytes, const CidrList& trusted) {
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxRequestHeader);
  parser.eager(false);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
  // A header that is only partly in ends here as well, since the parser reports that it needs
  // more.
  if (error || !parser.is_header_done()) return std::nullopt;
  std::string forwarded;
  // The field may occur several times; joined in order they read as one list: "a" and "b, c"
  // become "a, b, c".
  const auto [first, last] = parser.get().equal_range("X-Forwarded-For");
  for (auto field = first; field != last; ++field) {
    if (!forwarded.empty()) forwarded += ", ";
    forwarded += std::string(field->value());
  }
  return proxy::caller_in_forwarded_for(forwarded, trusted);
}

}  // namespace

std::optional<IpAddress> forwarded_caller_in(std::string_view bytes, Transport transport, const CidrList& trusted) {
  switch (transport) {
    case Transport::Telnet: {
      const auto header = proxy::parse_proxy_header(bytes);
      if (header.state != proxy::ProxyHeader::State::Done) return std::nullopt;
      // May be empty even for a whole header, when the proxy names no source.
      return header.source;
    }
    case Transport::Web: return in_request(bytes, trusted);
    case Transport::Ssh: break;
  }
  return std::nullopt;
}

std::optional<IpAddress> peek_forwarded_caller(int fd, Transport transport, const CidrList& trusted) {
  if (transport == Transport::Ssh) return std::nullopt;
  std::array<char, kMaxRequestHeader> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProxyLookMs);
  for (;;) {
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return std::nullopt;
    if (n > 0) {
      const std::string_view seen(bytes.data(), static_cast<std::size_t>(n));
      if (auto caller = forwarded_caller_in(seen, transport, trusted)) return caller;
      // All 8192 bytes are used, so a further peek would show the same ones.
      if (static_cast<std::size_t>(n) == bytes.size()) return std::nullopt;
    }
    // Rounded up, so that 0.4 ms left becomes 1 and not 0, which would end the look early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Nothing yet: woken by the first bytes. Part of a header: a short
    // pause, since the socket reads as ready already.
    pollfd p{fd, POLLIN, 0};
    const int left_ms = static_cast<int>(left.count());
    // With 3 ms left the pause is 3 and not 5. After a wait that used up the time, the loop still
    // takes one last look. A failed poll ends it with no caller.
    if (n > 0 ? ::poll(nullptr, 0, std::min(5, left_ms)) < 0 : ::poll(&p, 1, left_ms) < 0) return std::nullopt;
  }
}

}  // namespace pbhost
