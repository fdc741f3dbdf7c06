#include "host/pbhost/caller/wire/tcp_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/pbhost/caller/wire/caller_socket.h"

namespace pbhost {

namespace {

// How long the end waits for the client to close its side.
constexpr auto kDrain = std::chrono::milliseconds(250);

class TcpWire final : public ByteWire {
 public:
  TcpWire(int fd, bool own_line) : fd_(fd), own_line_(own_line) { tune_caller_socket(fd_, own_line_); }
  ~TcpWire() override { ::close(fd_); }
  TcpWire(const TcpWire&) = delete;
  TcpWire& operator=(const TcpWire&) = delete;

  std::optional<std::size_t> write_some(std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return std::nullopt;
    }
  }

  std::optional<std::size_t> read_some(char* data, std::size_t size) override {
    const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n <= 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

  bool wait(int timeout_ms, bool want_input, bool want_output) override {
    pollfd p{fd_, static_cast<short>((want_input ? POLLIN : 0) | (want_output ? POLLOUT : 0)), 0};
    if (p.events == 0) {
      ::poll(nullptr, 0, timeout_ms);
      return false;
    }
    // Input, an error or a hang-up: the read says which.
    return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & ~POLLOUT) != 0;
  }

  std::size_t in_flight() const override { return unsent_in_socket(fd_); }

  void finish(Clock::time_point deadline) override {
    if (!own_line_) return;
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

 private:
  int fd_;
  bool own_line_;
};

}  // namespace

std::unique_ptr<ByteWire> open_tcp_wire(int fd, bool own_line) { return std::make_unique<TcpWire>(fd, own_line); }

}  // namespace pbhost
