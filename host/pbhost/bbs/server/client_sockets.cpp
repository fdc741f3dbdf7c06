#include "host/pbhost/bbs/server/client_sockets.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

namespace pbhost {

int accept_waiting(int listen_fd) {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) return fd;
  }
}

bool epoll_watch(int epoll_fd, int fd, std::uint32_t events, int op) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll_fd, op, fd, &event) == 0;
}

SendState send_rest(int fd, std::string_view bytes, std::size_t& sent) {
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendState::Later;
    if (n <= 0) return SendState::Failed;
    sent += static_cast<std::size_t>(n);
  }
  return SendState::Done;
}

}  // namespace pbhost
