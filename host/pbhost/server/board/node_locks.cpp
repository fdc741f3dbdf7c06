#include "host/pbhost/server/board/node_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pbhost {

namespace {

// FNV-1a: a short, stable name for the board.
std::string board_key(const std::string& board) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : board) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A folder of our own: made here, or one that is ours and no link.
std::string own_folder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make the runtime folder " + dir + ": " + std::strerror(errno);
  }
  // Without its last slash: lstat("link/") would look through the link.
  std::string name = dir;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return "the runtime folder " + dir + " is not a folder of this user's";
  }
  return {};
}

}  // namespace

std::string default_run_dir() {
  if (const char* systemd = std::getenv("RUNTIME_DIRECTORY"); systemd && *systemd == '/') {
    const std::string dirs = systemd;
    return dirs.substr(0, dirs.find(':'));
  }
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') return std::string(xdg) + "/glidran";
  return "/tmp/glidran-" + std::to_string(::geteuid());
}

NodeLocks::NodeLocks(std::string run_dir, const std::string& board) {
  if (run_dir.empty() || run_dir.back() != '/') run_dir += '/';
  error_ = own_folder(run_dir);
  prefix_ = run_dir + "board-" + board_key(board) + "-node";
}

std::string NodeLocks::path(int node) const { return prefix_ + std::to_string(node) + ".lock"; }

int NodeLocks::take(int node) const {
  const std::string file = path(node);
  // A lock file removed between our open and our flock is no lock: take the one at the path now.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

void NodeLocks::remove(int node) const {
  // Held while it goes: nobody else holds it, and a taker that opened it meanwhile sees it gone.
  const int fd = take(node);
  if (fd < 0) return;
  ::unlink(path(node).c_str());
  ::close(fd);
}

bool NodeLocks::free(int node) const {
  // Looked at, not made: no file is no holder.
  const int fd = ::open(path(node).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool unheld = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return unheld;
}

}  // namespace pbhost
