#include "tests/support/tcp_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

namespace test_support {

TcpPair::TcpPair(int client_receive_buffer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "loopback listener";
    if (listener >= 0) ::close(listener);
    return;
  }
  client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client_receive_buffer > 0) {
    ::setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &client_receive_buffer, sizeof client_receive_buffer);
  }
  if (::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "connect";
  server_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (server_ < 0) ADD_FAILURE() << "accept";
  ::close(listener);
}

TcpPair::~TcpPair() {
  if (server_ >= 0) ::close(server_);
  close_client();
}

int TcpPair::release_server() { return std::exchange(server_, -1); }

void TcpPair::close_client() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

void TcpPair::client_send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "client send";
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TcpPair::client_read(int timeout_ms, std::size_t max) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  while (got.size() < max) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{client_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(client_, buffer, std::min(sizeof buffer, max - got.size()), 0);
    if (n <= 0) {
      if (got.empty()) return std::nullopt;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string TcpPair::client_read_to_end(int timeout_ms) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const auto part = client_read(static_cast<int>(left));
    if (!part) break;
    got += *part;
  }
  return got;
}

}  // namespace test_support
