#include "host/pbhost/server/control/control_socket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pbhost {

namespace {

constexpr int kBacklog = 16;

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string problem(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// A socket nobody listens on any more (connect refused) is a listener's that has gone.
bool stale_socket(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

}  // namespace

ControlSocket open_control_socket(const std::string& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) {
    return {-1, "the control socket's path " + path + " is too long (at most 107 bytes)"};
  }
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode))
      return {-1, "will not replace " + path + " with the control socket: it is not a socket"};
    if (there.st_uid != ::geteuid()) return {-1, "will not replace " + path + ": the socket there is another user's"};
    if (!stale_socket(address)) return {-1, "another listener is using the control socket " + path};
    if (::unlink(path.c_str()) != 0) return {-1, problem("cannot remove the stale socket", path, errno)};
  } else if (errno != ENOENT) {
    return {-1, problem("cannot look at", path, errno)};
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, std::string("cannot make the control socket: ") + std::strerror(errno)};
  // Made with the right mode: no moment in which others could connect.
  const mode_t old_mask = ::umask(0117);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) {
    ::close(fd);
    return {-1, problem("cannot make the control socket", path, bind_errno)};
  }
  if (::listen(fd, kBacklog) != 0) {
    const int listen_errno = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return {-1, problem("cannot listen on", path, listen_errno)};
  }
  ControlSocket made{fd, {}};
  if (::lstat(path.c_str(), &there) == 0) {
    made.device = there.st_dev;
    made.inode = there.st_ino;
  }
  return made;
}

void remove_control_socket(const std::string& path, const ControlSocket& socket) {
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0 && there.st_dev == socket.device && there.st_ino == socket.inode) {
    ::unlink(path.c_str());
  }
}

int connect_control_socket(const std::string& path, std::string& error) {
  sockaddr_un address;
  if (!fill_address(path, address)) {
    error = "the control socket's path " + path + " is too long";
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    error = e == ENOENT || e == ECONNREFUSED ? "no node server listens on " + path
            : e == EACCES                    ? "no access to " + path + " (the sysop's group may use it)"
                                             : problem("cannot connect to", path, e);
    return -1;
  }
  return fd;
}

std::string peer_credentials_text(int fd) {
  ucred who{};
  socklen_t length = sizeof who;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &length) != 0) return "unknown";
  std::string name = "uid " + std::to_string(who.uid);
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(who.uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (" + name + ", pid " + std::to_string(who.pid) + ")";
  }
  return name + " (pid " + std::to_string(who.pid) + ")";
}

}  // namespace pbhost
