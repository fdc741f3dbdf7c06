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
  const int fd = ::open(path(node).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool NodeLocks::free(int node) const {
  const int fd = take(node);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace pbhost
