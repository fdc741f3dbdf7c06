#include "host/pbhost/server/control/node_channel.h"
#include "net/passed_fd.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace pbhost {

namespace {

// An order is its word, who asked and the reason, NUL between them.
constexpr std::size_t kMaxOrderBytes = 1024;

const char* order_word(NodeOrder order) { return order == NodeOrder::Spy ? "spy" : "hangup"; }

std::optional<NodeOrderMessage> parse_order(std::string_view bytes) {
  const auto first = bytes.find('\0');
  const auto second = first == std::string_view::npos ? first : bytes.find('\0', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  NodeOrderMessage message;
  const std::string_view word = bytes.substr(0, first);
  if (word == "spy") {
    message.order = NodeOrder::Spy;
  } else if (word == "hangup") {
    message.order = NodeOrder::HangUp;
  } else {
    return std::nullopt;
  }
  message.asked_by = bytes.substr(first + 1, second - first - 1);
  message.reason = bytes.substr(second + 1);
  return message;
}

}  // namespace

std::optional<NodeChannel> make_node_channel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return NodeChannel{fds[0], fds[1]};
}

bool send_node_order(int fd, const NodeOrderMessage& message) {
  std::string bytes = order_word(message.order);
  bytes += '\0';
  bytes += message.asked_by;
  bytes += '\0';
  bytes += message.reason;
  if (bytes.size() > kMaxOrderBytes) return false;
  return send_with_fd(fd, bytes.data(), bytes.size(), message.fd) == static_cast<ssize_t>(bytes.size());
}

std::optional<NodeOrderMessage> receive_node_order(int fd) {
  for (;;) {
    char bytes[kMaxOrderBytes];
    const ReceivedWithFd got = receive_with_fd(fd, bytes, sizeof bytes);
    if (got.size <= 0) {
      if (got.fd >= 0) ::close(got.fd);
      return std::nullopt;
    }
    const int passed_fd = got.fd;
    auto message =
        !got.truncated ? parse_order(std::string_view(bytes, static_cast<std::size_t>(got.size))) : std::nullopt;
    const bool wants_fd = message && message->order == NodeOrder::Spy;
    if (!message || wants_fd != (passed_fd >= 0)) {
      if (passed_fd >= 0) ::close(passed_fd);
      continue;
    }
    message->fd = passed_fd;
    return message;
  }
}

}  // namespace pbhost
