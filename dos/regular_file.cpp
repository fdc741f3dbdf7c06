#include "dos/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

namespace {

// A network folder (GlusterFS) answers ESTALE now and then while a name is
// renamed over; the next try finds the new file.
constexpr int kStaleTries = 5;

template <typename Open>
int retrying_stale(Open open) {
  int fd = -1;
  for (int tried = 0; tried < kStaleTries; ++tried) {
    fd = open();
    if (fd >= 0 || errno != ESTALE) break;
  }
  return fd;
}

}  // namespace

int open_regular_file(const std::string& unix_path, int flags, LastLink last_link) {
  return open_regular_file_at(AT_FDCWD, unix_path, flags, last_link);
}

int open_regular_file_at(int dir_fd, const std::string& name, int flags, LastLink last_link, mode_t mode) {
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (last_link == LastLink::Refuse) flags |= O_NOFOLLOW;
  Descriptor fd(retrying_stale([&] { return ::openat(dir_fd, name.c_str(), flags, mode); }));
  if (fd.get() < 0) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return -1;
  }
  return fd.release();
}

int openat_retrying_stale(int dir_fd, const char* path, int flags) {
  return retrying_stale([&] { return ::openat(dir_fd, path, flags); });
}

int open_folder(const std::string& unix_path) {
  const std::string folder = unix_path.substr(0, unix_path.find_last_not_of('/') + 1);
  return retrying_stale(
      [&] { return ::openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
}

int create_exclusive_at(int dir_fd, const std::string& name, int flags, mode_t mode) {
  const int fd = retrying_stale(
      [&] { return ::openat(dir_fd, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
  if (fd >= 0 || errno != EPERM) return fd;
  // sshfs answers a lost race with EPERM: the name is there after all.
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) errno = EEXIST;
  else errno = EPERM;
  return -1;
}

const char* refusal_text(int error, LastLink last_link) {
  if (error == ELOOP && last_link == LastLink::Refuse) return "is a symbolic link";
  if (error == ENXIO || error == EISDIR) return "is not a regular file";
  return nullptr;
}

std::optional<std::string> read_up_to(int fd, std::size_t max_bytes) {
  std::string bytes(max_bytes, '\0');
  std::size_t got = 0;
  while (got < max_bytes) {
    const ssize_t n = ::read(fd, bytes.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> read_regular_file(const std::string& unix_path, std::size_t max_bytes) {
  const Descriptor fd(open_regular_file(unix_path, O_RDONLY));
  if (fd.get() < 0) return std::nullopt;
  return read_up_to(fd.get(), max_bytes);
}

}  // namespace dos
