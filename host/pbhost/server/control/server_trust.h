// Whether the program at the other end of the console's socket may be
// believed: the sysop's client talks only to a node server run by root, by
// the sysop themselves, by an account of the board's group (glidran) whose
// socket file only that account and group reach, or by the account that
// alone may write the socket's folder (the service's run folder). A socket
// planted by another account in a folder others may write is refused
// before a word is sent.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace pbhost {

struct ServerCheck {
  bool trusted = false;
  std::string why;  // when not: one line for the sysop
};

struct SocketPlace {
  struct stat file {};    // lstat of the socket's path
  struct stat folder {};  // of the folder it is in
};

// peer: SO_PEERCRED of the connected socket; board_gid: the gid of the
// board's group (glidran), when it exists.
[[nodiscard]] ServerCheck check_server(const ucred& peer, const SocketPlace& place, uid_t me,
                                       std::optional<gid_t> board_gid);

// check_server on a connected descriptor and its path.
[[nodiscard]] ServerCheck check_connected_server(int fd, const std::string& path);

}  // namespace pbhost
