// The steps on stream sockets that the listener's small servers (the
// control socket, the status page) and a node's spy feed take: none of
// them ever waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

// A server's listening socket in its epoll set. Out of descriptors or
// memory, a waiting connection cannot be taken and would wake the poll at
// once again: the socket then rests a moment, the connection waiting in
// the backlog meanwhile.
class ListenWatch {
 public:
  // Watches listen_fd for connections; false when epoll will not.
  bool start(int epoll_fd, int listen_fd);
  // The next connection waiting, non-blocking and closed on exec; -1 when
  // none can be taken now.
  int accept();
  // While it rests: when it wants the tick that ends the rest; else -1.
  int timeout_ms() const;
  void on_tick();

 private:
  int epoll_fd_ = -1;
  int listen_fd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> resting_until_;
};

// epoll_ctl for one descriptor (op: EPOLL_CTL_ADD or EPOLL_CTL_MOD); false when it fails.
bool epoll_watch(int epoll_fd, int fd, std::uint32_t events, int op);

enum class Received { Waiting, Full, Ended, Failed };
// Appends what fd has for now to into: until nothing more is waiting, into
// holds more than limit bytes, the peer has shut its side, or an error.
Received recv_waiting(int fd, std::string& into, std::size_t limit);

enum class SendState { Done, Later, Failed };
// Sends what the socket takes of bytes from sent on; sent moves past what went.
SendState send_rest(int fd, std::string_view bytes, std::size_t& sent);

}  // namespace pbhost
