// The steps the listener's small servers (the control socket, the status
// page) take with their clients' sockets, none of which ever waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pbhost {

// The next connection waiting on listen_fd, non-blocking and closed on
// exec; -1 when none is waiting (or it cannot be taken now).
int accept_waiting(int listen_fd);

// epoll_ctl for one descriptor (op: EPOLL_CTL_ADD or EPOLL_CTL_MOD); false when it fails.
bool epoll_watch(int epoll_fd, int fd, std::uint32_t events, int op);

enum class SendState { Done, Later, Failed };
// Sends what the socket takes of bytes from sent on; sent moves past what went.
SendState send_rest(int fd, std::string_view bytes, std::size_t& sent);

}  // namespace pbhost
