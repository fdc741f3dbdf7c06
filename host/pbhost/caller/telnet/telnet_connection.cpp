#include "host/pbhost/caller/telnet/telnet_connection.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/pbhost/caller/telnet/telnet_codes.h"
#include "term/key_burst.h"

namespace pbhost {

namespace telnet {

namespace {

// The client has this long to answer the opening; most answer within a
// round trip, a raw TCP client never does.
constexpr auto kNegotiationWait = std::chrono::milliseconds(400);
// Bytes that may still be on their way when the next frame goes out: about
// one marquee step's worth, so a key's answer never waits behind more.
constexpr std::size_t kReadyBytes = 256;
// Keys typed during the opening are kept for the menu, up to this many.
constexpr std::size_t kMaxEarlyKeys = 4096;
// A small socket buffer keeps the backlog where we can see and cap it.
constexpr int kSendBuffer = 8 * 1024;
// What the end of a connection may wait for the last bytes to go to the
// socket, and then for the client to close its side.
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr auto kDrain = std::chrono::milliseconds(250);

std::string escape_iac(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

}  // namespace

TelnetConnection::TelnetConnection(int socket_fd, const TelnetSettings& settings)
    : fd_(socket_fd), settings_(settings), options_(settings.start == TelnetStart::AlreadyNegotiated),
      last_progress_(Clock::now()) {
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a frame goes out whole, now
  if (settings.start == TelnetStart::AlreadyNegotiated) return;  // the BBS's socket keeps its buffer
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  negotiate();
}

TelnetConnection::~TelnetConnection() {
  linger();
  ::close(fd_);
}

void TelnetConnection::negotiate() {
  queue_raw(options_.opening());
  flush();
  const auto deadline = Clock::now() + kNegotiationWait;
  while (!options_.answers_in() && !input_ended_ && !output_failed_ && keys_.size() < kMaxEarlyKeys) {
    const int left = remaining_ms(deadline);
    if (left == 0) break;
    receive(left);
  }
}

std::optional<unsigned char> TelnetConnection::read_key(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    while (!keys_.empty()) {
      if (const auto key = term::take_key(keys_)) return key;
    }
    if (input_ended_) return std::nullopt;
    const int left = timeout_ms < 0 ? -1 : remaining_ms(deadline);
    receive(left);
    if (left == 0 && keys_.empty()) return std::nullopt;
  }
}

void TelnetConnection::receive(int timeout_ms) {
  flush();
  pollfd p{fd_, 0, 0};
  if (!input_ended_) p.events |= POLLIN;
  if (!pending_.empty() && !output_failed_) p.events |= POLLOUT;
  if (p.events == 0) {
    ::poll(nullptr, 0, timeout_ms);
    return;
  }
  if (::poll(&p, 1, timeout_ms) <= 0) return;
  if (p.revents & POLLOUT) flush();
  if (input_ended_ || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;

  char buffer[512];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    input_ended_ = true;  // the caller hung up, or the line broke
    return;
  }
  Parsed parsed;
  input_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), parsed);
  keys_ += parsed.keys;
  queue_raw(options_.answer(parsed));
  flush();
}

bool TelnetConnection::send(std::string_view bytes) {
  if (output_failed_) return false;
  queue_raw(escape_iac(bytes));
  flush();
  check_backlog();
  return !output_failed_;
}

bool TelnetConnection::ready_for_frame() {
  if (output_failed_) return true;  // the frame's send says that the caller is gone
  flush();
  check_backlog();
  return output_failed_ || (pending_.empty() && unsent_in_socket() <= kReadyBytes);
}

void TelnetConnection::queue_raw(std::string_view bytes) {
  if (!output_failed_) pending_ += bytes;
}

void TelnetConnection::flush() {
  while (!pending_.empty() && !output_failed_) {
    const ssize_t n = ::send(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
      handed_over_ += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      output_failed_ = true;
      pending_.clear();
    }
  }
}

std::size_t TelnetConnection::unsent_in_socket() const {
  int queued = 0;
  if (::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void TelnetConnection::check_backlog() {
  if (output_failed_) return;
  const std::size_t in_socket = unsent_in_socket();
  const std::size_t backlog = pending_.size() + in_socket;
  const auto now = Clock::now();
  const std::uint64_t delivered = handed_over_ - std::min<std::uint64_t>(handed_over_, in_socket);
  if (backlog == 0 || delivered > delivered_) last_progress_ = now;
  delivered_ = std::max(delivered_, delivered);
  const bool stalled = now - last_progress_ > std::chrono::milliseconds(settings_.max_stall_ms);
  if (backlog > settings_.max_backlog || stalled) drop();
}

void TelnetConnection::drop() {
  output_failed_ = true;
  pending_.clear();
  // Their keys end too: the session sees a lost caller at its next wait.
  input_ended_ = true;
  keys_.clear();
}

// Lets the last frame go out. A line of our own is then closed from our
// side first, reading what the client still sends until it closes too:
// closing with unread input would reset the connection and could destroy
// the goodbye on its way. A door's line stays open for its BBS.
void TelnetConnection::linger() {
  const auto deadline = Clock::now() + kLinger;
  while (!pending_.empty() && !output_failed_) {
    const int left = remaining_ms(deadline);
    if (left == 0) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, left) <= 0) return;
    flush();
  }
  if (output_failed_ || settings_.start == TelnetStart::AlreadyNegotiated) return;
  ::shutdown(fd_, SHUT_WR);
  const auto drained = std::min(deadline, Clock::now() + kDrain);
  char buffer[512];
  for (;;) {
    const int left = remaining_ms(drained);
    pollfd p{fd_, POLLIN, 0};
    if (left == 0 || ::poll(&p, 1, left) <= 0) return;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace telnet

std::unique_ptr<Connection> open_telnet_connection(int socket_fd, const TelnetSettings& settings) {
  return std::make_unique<telnet::TelnetConnection>(socket_fd, settings);
}

}  // namespace pbhost
