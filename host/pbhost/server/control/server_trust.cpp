#include "host/pbhost/server/control/server_trust.h"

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

ServerCheck check_server(const ucred& peer, const SocketPlace& place, uid_t me, std::optional<gid_t> board_gid) {
  if (peer.uid == 0 || peer.uid == me) return {true, {}};
  const struct stat& file = place.file;
  const bool servers_own_file = S_ISSOCK(file.st_mode) && file.st_uid == peer.uid;
  // The board's account: its own socket, its group's, and nobody else's to reach.
  const bool board_socket = board_gid && peer.gid == *board_gid && servers_own_file && file.st_gid == *board_gid &&
                            (file.st_mode & S_IRWXO) == 0;
  // A folder nobody but the server's account may write: no one else could have put the socket there.
  const bool own_folder = servers_own_file && S_ISDIR(place.folder.st_mode) && place.folder.st_uid == peer.uid &&
                          (place.folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (board_socket || own_folder) return {true, {}};
  return {false, "the server at the socket runs as uid " + std::to_string(peer.uid) +
                     ": neither root nor you, and the socket is neither the " + kBoardGroup +
                     " group's nor in a folder only its account may write"};
}

ServerCheck check_connected_server(int fd, const std::string& path) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return {false, std::string("cannot tell who serves ") + path + ": " + std::strerror(errno)};
  }
  SocketPlace place;
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  if (::lstat(path.c_str(), &place.file) != 0 || ::stat(folder.c_str(), &place.folder) != 0) {
    return {false, std::string("cannot look at ") + path + ": " + std::strerror(errno)};
  }
  ServerCheck check = check_server(peer, place, ::geteuid(), board_group_id());
  if (!check.trusted) check.why = "will not talk to " + path + ": " + check.why;
  return check;
}

}  // namespace pbhost
