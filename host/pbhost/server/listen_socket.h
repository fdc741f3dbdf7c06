// The node server's listening TCP socket: bound here, or inherited from
// systemd's socket activation. Both come back non-blocking and closed on
// exec, with a message for the sysop when there is none.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "host/pbhost/server/server_settings.h"

namespace pbhost {

struct ListenSocket {
  int fd = -1;        // -1: error says why
  std::string error;  // one line for the sysop
  std::string where;  // the bound address, as in 127.0.0.1:2323 or [::]:2323
  Transport transport = Transport::Telnet;
  bool plain = false;  // its callers start in plain mode
};

ListenSocket open_listen_socket(const ListenAddress& address);

// The LISTEN_FDS sockets from fd 3 on, when LISTEN_PID is this process;
// each must be a listening stream socket, and its LISTEN_FDNAMES name
// (telnet, plain, ssh, web) says what it serves. One failed entry when
// any is wrong. The variables are unset (children must not take them for
// their own).
std::vector<ListenSocket> inherited_listen_sockets();

// "1.2.3.4:5" or "[::1]:5"; an IPv4 address mapped into IPv6 as IPv4.
std::string address_text(const sockaddr_storage& address);
// The address without its port: what the per-address limit counts.
std::string host_text(const sockaddr_storage& address);

}  // namespace pbhost
