/*
 * Non-blocking accept, receive and send for sockets driven by an epoll loop. Each step does what
 * it can now and reports whether to come back later. ListenWatch also takes its socket out of the
 * epoll set for a while when descriptors or memory run out, so its owner has to honour timeout_ms
 * and call on_tick, or the socket stays out.
 */
#include "host/pbhost/server/client_sockets.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "host/pbhost/server/poll_source.h"

namespace pbhost {

namespace {

constexpr std::chrono::milliseconds kAcceptRest{200};

}  // namespace

bool ListenWatch::start(int epoll_fd, int listen_fd) {
  epoll_fd_ = epoll_fd;
  listen_fd_ = listen_fd;
  return epoll_watch(epoll_fd_, listen_fd_, EPOLLIN, EPOLL_CTL_ADD);
}

int ListenWatch::accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // An aborted connection says nothing about the next one in the backlog, so the loop goes on to
    // that.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
      resting_until_ = std::chrono::steady_clock::now() + kAcceptRest;
    }
    return -1;  // EAGAIN: all taken
  }
}

int ListenWatch::timeout_ms() const { return resting_until_ ? ms_until(*resting_until_) : -1; }

void ListenWatch::on_tick() {
  // A tick that comes too early changes nothing, so the owner may tick on every pass of its loop.
  if (!resting_until_ || std::chrono::steady_clock::now() < *resting_until_) return;
  resting_until_.reset();
  epoll_watch(epoll_fd_, listen_fd_, EPOLLIN, EPOLL_CTL_ADD);
}

bool epoll_watch(int epoll_fd, int fd, std::uint32_t events, int op) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll_fd, op, fd, &event) == 0;
}

Received recv_waiting(int fd, std::string& into, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Waiting : Received::Failed;
    if (n == 0) return Received::Ended;
    into.append(buffer, static_cast<std::size_t>(n));
    // Checked after the append, so into can pass limit by up to one buffer: with limit 1000, a
    // first read can leave 4096 bytes in it.
    if (into.size() > limit) return Received::Full;
  }
}

SendState send_rest(int fd, std::string_view bytes, std::size_t& sent) {
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a peer that has gone an error here instead of a SIGPIPE that would end
    // the process. After a partial send, say 4 of 10 bytes, the next call starts at byte 4.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendState::Later;
    if (n <= 0) return SendState::Failed;
    sent += static_cast<std::size_t>(n);
  }
  return SendState::Done;
}

}  // namespace pbhost
