// The TCP socket under every transport's line: set up so that the backlog
// stays above it, where the line can see and cap it, and asked what it
// still holds.
#pragma once

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace pbhost {

inline constexpr int kCallerSendBuffer = 8 * 1024;

// A frame goes out whole, now. own_line false: a door's socket, whose BBS
// keeps its buffer as it likes.
inline void tune_caller_socket(int fd, bool own_line) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (own_line) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kCallerSendBuffer, sizeof kCallerSendBuffer);
}

// Bytes the socket has taken that the caller has not acknowledged yet.
inline std::size_t unsent_in_socket(int fd) {
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

}  // namespace pbhost
