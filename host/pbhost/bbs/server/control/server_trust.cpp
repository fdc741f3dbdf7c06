#include "host/pbhost/bbs/server/control/server_trust.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pbhost {

namespace {

constexpr const char* kBoardGroup = "glidran";

std::optional<gid_t> board_group_id() {
  group entry{}, *found = nullptr;
  char buffer[4096];
  if (::getgrnam_r(kBoardGroup, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  return found->gr_gid;
}

}  // namespace

ServerCheck check_server(const ucred& peer, const struct stat& socket_file, uid_t me,
                         std::optional<gid_t> board_gid) {
  if (peer.uid == 0 || peer.uid == me) return {true, {}};
  // The board's account: its own socket, its group's, and nobody else's to reach.
  const bool board_socket = board_gid && peer.gid == *board_gid && S_ISSOCK(socket_file.st_mode) &&
                            socket_file.st_uid == peer.uid && socket_file.st_gid == *board_gid &&
                            (socket_file.st_mode & S_IRWXO) == 0;
  if (board_socket) return {true, {}};
  return {false, "the server at the socket runs as uid " + std::to_string(peer.uid) +
                     ": neither root, you, nor the " + kBoardGroup + " group's board"};
}

ServerCheck check_connected_server(int fd, const std::string& path) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return {false, std::string("cannot tell who serves ") + path + ": " + std::strerror(errno)};
  }
  struct stat socket_file {};
  if (::lstat(path.c_str(), &socket_file) != 0) {
    return {false, std::string("cannot look at ") + path + ": " + std::strerror(errno)};
  }
  ServerCheck check = check_server(peer, socket_file, ::geteuid(), board_group_id());
  if (!check.trusted) check.why = "will not talk to " + path + ": " + check.why;
  return check;
}

}  // namespace pbhost
