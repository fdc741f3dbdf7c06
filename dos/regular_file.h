// Opening the entries of folders that others write (node events, the
// host's screens): the last component is never followed when it is a
// link, the open never blocks (a FIFO without a writer, a terminal), and
// only a regular file is accepted. The check is made on the opened
// descriptor, so swapping the name for something else between a look and
// the open gains nothing. An open that meets ESTALE (a network folder
// while a name is renamed over) is tried again a few times before its
// error stands.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

namespace dos {

enum class LastLink {
  Refuse,  // a link counts as absent
  Follow,  // for the sysop's own files, which may well be links
};

// open(2) flags plus O_NONBLOCK, O_NOCTTY and O_CLOEXEC (and O_NOFOLLOW
// when links are refused). A descriptor, or -1 with errno: ELOOP for a
// link, EISDIR for a folder, ENXIO for anything else that is no regular
// file. The descriptor stays non-blocking; regular files ignore it.
int open_regular_file(const std::string& unix_path, int flags, LastLink last_link = LastLink::Refuse);
// The same for a name relative to the folder open at dir_fd; mode is for
// a file that O_CREAT makes (less the umask).
int open_regular_file_at(int dir_fd, const std::string& name, int flags, LastLink last_link = LastLink::Refuse,
                         mode_t mode = 0666);

// A folder that others write in, opened for work relative to it: never
// through a link in its place (a trailing '/' would have one followed).
// A descriptor, or -1 with errno (ELOOP or ENOTDIR for a link).
int open_folder(const std::string& unix_path);

// openat(2) as it is, tried again while it meets ESTALE: for the opens of
// a shared folder that need its own flags (a listing that follows a
// folder's link, a file whose kind was checked first).
int openat_retrying_stale(int dir_fd, const char* path, int flags);

// A new file, name relative to dir_fd, made with O_EXCL (and O_NOFOLLOW):
// a descriptor, or -1 with errno. EEXIST also where a network folder says
// EPERM for a name that a stat then finds (sshfs's answer to the loser of
// a race); EPERM only for a real refusal.
int create_exclusive_at(int dir_fd, const std::string& name, int flags, mode_t mode);

// The refusals of open_regular_file that strerror words badly, to follow
// the file's name in a message: "is a symbolic link" (ELOOP, links
// refused) or "is not a regular file"; nullptr for any other error.
const char* refusal_text(int error, LastLink last_link = LastLink::Refuse);

// Owns an open descriptor: closed when it goes, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// At most max_bytes from fd's current place; nullopt, with errno, when a
// read fails.
std::optional<std::string> read_up_to(int fd, std::size_t max_bytes);

// At most max_bytes from the start of a regular file (links refused);
// nullopt when there is none or it cannot be read.
std::optional<std::string> read_regular_file(const std::string& unix_path, std::size_t max_bytes);

}  // namespace dos
