#include "dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace dos {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCarriageReturn = '\r';

struct OpenMode {
  int flags = 0;
  bool valid = false;
};

// The open(2) flags of a C fopen mode.
OpenMode open_flags(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return {update ? O_RDWR : O_RDONLY, true};
    case 'w': return {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, true};
    case 'a': return {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND, true};
    default: return {};
  }
}

}  // namespace

std::unique_ptr<File> File::open(const std::string& path, const char* mode, const DriveTable& drives) {
  const auto unix_path = resolve_path(path, drives);
  if (!unix_path) {
    errno = ENOENT;
    return nullptr;
  }
  return open_unix(*unix_path, mode);
}

std::unique_ptr<File> File::open_unix(const std::string& unix_path, const char* mode) {
  return open_regular(unix_path, mode, LastLink::Follow);
}

std::unique_ptr<File> File::open_shared(const std::string& path, const char* mode, const DriveTable& drives,
                                        FolderListings& listings) {
  const bool may_create = (open_flags(mode).flags & O_CREAT) != 0;
  const auto unix_path = may_create ? resolve_new_path(path, drives, listings) : resolve_path(path, drives, &listings);
  if (!unix_path) {
    errno = ENOENT;
    return nullptr;
  }
  auto file = open_regular(*unix_path, mode, LastLink::Refuse);
  if (may_create) listings.forget();
  return file;
}

std::unique_ptr<File> File::open_regular(const std::string& unix_path, const char* mode, LastLink last_link) {
  const OpenMode how = open_flags(mode);
  if (!how.valid) {
    errno = EINVAL;
    return nullptr;
  }
  Descriptor fd(open_regular_file(unix_path, how.flags, last_link));
  if (fd.get() < 0) return nullptr;
  const bool append = (how.flags & O_APPEND) != 0;
  const bool text = std::strchr(mode, 'b') == nullptr;
  return std::unique_ptr<File>(new File(fd.release(), text, append));
}

File::File(int fd, bool text, bool append) : fd_(fd), text_(text), append_(append) {}

File::~File() { close(); }

bool File::fill() {
  origin_ += static_cast<long>(end_);
  start_ = end_ = text_end_ = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, buf_, sizeof buf_, origin_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = true;
      return false;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(got);
    text_end_ = end_;
    if (text_) {
      // A Ctrl-Z is never read past, so one look per block finds it.
      if (const void* z = std::memchr(buf_, kCtrlZ, end_)) text_end_ = static_cast<const unsigned char*>(z) - buf_;
    }
    return true;
  }
}

void File::restart_at(long pos) {
  origin_ = pos;
  start_ = end_ = text_end_ = 0;
}

void File::skip_dropped_crs() {
  while (!eof_) {
    if (start_ == end_ && !fill()) return;
    if (buf_[start_] != kCarriageReturn) return;
    ++start_;
  }
}

bool File::text_left() {
  if (start_ == end_ && !fill()) return false;
  if (start_ == text_end_) {
    // A Ctrl-Z: left unread, so the text ends here for every later read
    // too, and tell() reports its own offset.
    eof_ = true;
    return false;
  }
  return true;
}

std::size_t File::get_line(char* buf, int n) {
  if (fd_ < 0 || n <= 1) return 0;
  const auto limit = static_cast<std::size_t>(n - 1);
  std::size_t count = 0;
  while (count < limit && !eof_) {
    if (!text_left()) break;
    const unsigned char* from = buf_ + start_;
    std::size_t span = std::min(text_end_ - start_, limit - count);
    const void* lf = std::memchr(from, '\n', span);
    if (lf != nullptr) span = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - from) + 1;
    const void* cr = text_ ? std::memchr(from, kCarriageReturn, span) : nullptr;
    if (cr == nullptr) {
      std::memcpy(buf + count, from, span);
      count += span;
      start_ += span;
      if (lf != nullptr) break;
      continue;
    }
    const auto kept = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - from);
    std::memcpy(buf + count, from, kept);
    count += kept;
    if (lf != nullptr && kept + 2 == span) {
      // CR LF, the usual line end, in one go.
      buf[count++] = '\n';
      start_ += span;
      break;
    }
    start_ += kept + 1;
  }
  if (count > 0) buf[count] = '\0';
  return count;
}

char* File::gets(char* buf, int n) { return get_line(buf, n) > 0 ? buf : nullptr; }

std::size_t File::read(void* buf, std::size_t size, std::size_t count) {
  if (fd_ < 0 || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  auto* out = static_cast<unsigned char*>(buf);
  const std::size_t wanted = size * count;
  std::size_t done = 0;
  while (done < wanted && !eof_) {
    if (!text_left()) break;
    const unsigned char* from = buf_ + start_;
    std::size_t span = std::min(text_end_ - start_, wanted - done);
    bool dropped_cr = false;
    if (text_) {
      if (const void* cr = std::memchr(from, kCarriageReturn, span)) {
        span = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - from);
        dropped_cr = true;
      }
    }
    std::memcpy(out + done, from, span);
    done += span;
    start_ += span + (dropped_cr ? 1 : 0);
  }
  return done / size;
}

// Line feeds are written as they are: nothing here ever needs CR LF on write.
std::size_t File::write(const void* buf, std::size_t size, std::size_t count) {
  if (fd_ < 0 || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  const auto* data = static_cast<const unsigned char*>(buf);
  const std::size_t total = size * count;
  long at = position();
  std::size_t put = 0;
  while (put < total) {
    const ssize_t n = append_ ? ::write(fd_, data + put, total - put)
                              : ::pwrite(fd_, data + put, total - put, at + static_cast<long>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = true;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  if (append_) {
    // Appended at the end, wherever the position was.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    at = end >= 0 ? static_cast<long>(end) : at;
  } else {
    at += static_cast<long>(put);
  }
  restart_at(at);
  return put / size;
}

int File::seek(long offset, int whence) {
  if (fd_ < 0) return -1;
  long target = 0;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR:
      if (__builtin_add_overflow(position(), offset, &target)) target = -1;
      break;
    case SEEK_END: {
      const off_t end = ::lseek(fd_, offset, SEEK_END);
      if (end < 0) return -1;
      target = static_cast<long>(end);
      break;
    }
    default: target = -1; break;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  restart_at(target);
  eof_ = false;
  return 0;
}

long File::tell_stepping_over_crs() {
  if (fd_ < 0) return -1;
  if (text_) skip_dropped_crs();
  return position();
}

bool File::eof() const { return eof_; }

bool File::error() const { return error_; }

long long File::changed_ns() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

int File::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : -1;
}

}  // namespace dos
