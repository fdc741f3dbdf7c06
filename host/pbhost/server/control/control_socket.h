// The console's UNIX socket. The listener makes it only where nothing is,
// or where a socket of a listener that has gone was left behind; it never
// replaces anything else. It is created 0660: the sysop's group reaches it.
#pragma once

#include <sys/types.h>

#include <string>

namespace pbhost {

struct ControlSocket {
  int fd = -1;        // listening, non-blocking, closed on exec; -1: error says why
  std::string error;  // one line for the sysop
  dev_t device = 0;   // of the socket's file, to know it again
  ino_t inode = 0;
};

ControlSocket open_control_socket(const std::string& path);
// Removes the socket's file when path still names it.
void remove_control_socket(const std::string& path, const ControlSocket& socket);

// The sysop's side: connected, blocking; -1 with error set when not.
int connect_control_socket(const std::string& path, std::string& error);

// Who is at the other end of a connected UNIX socket: "alice (uid 1000,
// pid 4242)", the name from the user database when it has one.
std::string peer_credentials_text(int fd);

}  // namespace pbhost
