// The node server's listening TCP socket: bound here, or inherited from
// systemd's socket activation. Both come back non-blocking and closed on
// exec, with a message for the sysop when there is none.
#pragma once

#include <sys/socket.h>

#include <string>

#include "host/pbhost/options.h"

namespace pbhost {

struct ListenSocket {
  int fd = -1;        // -1: error says why
  std::string error;  // one line for the sysop
  std::string where;  // the bound address, as in 127.0.0.1:2323 or [::]:2323
};

ListenSocket open_listen_socket(const ListenAddress& address);

// The socket at fd 3 when LISTEN_PID is this process and LISTEN_FDS at
// least 1; it must be a listening stream socket. The variables are unset
// (children must not take them for their own).
ListenSocket inherited_listen_socket();

// "1.2.3.4:5" or "[::1]:5"; an IPv4 address mapped into IPv6 as IPv4.
std::string address_text(const sockaddr_storage& address);
// The address without its port: what the per-address limit counts.
std::string host_text(const sockaddr_storage& address);

}  // namespace pbhost
