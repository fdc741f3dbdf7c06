// Bytes over a UNIX socket with at most one descriptor beside them
// (SCM_RIGHTS), for the lines between the listener and its nodes. Neither
// call blocks or raises SIGPIPE, and both try again on EINTR. A descriptor
// received is close-on-exec, and is the caller's to close.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace pbhost {

// sendmsg(2)'s result; fd < 0: the bytes alone.
[[nodiscard]] ssize_t send_with_fd(int socket, const void* bytes, std::size_t size, int fd);

struct ReceivedWithFd {
  ssize_t size = -1;       // recvmsg(2)'s result
  int fd = -1;             // the descriptor that came with the bytes; -1: none
  bool truncated = false;  // the bytes or the descriptors did not fit
};
[[nodiscard]] ReceivedWithFd receive_with_fd(int socket, void* buffer, std::size_t size);

}  // namespace pbhost
