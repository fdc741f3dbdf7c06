#include "dos/dos_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dos {

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr int kCarriageReturn = '\r';

// 't' is a DOS mode letter the C library does not know.
std::string unix_mode(const char* mode) {
  std::string out;
  for (const char* p = mode; *p != '\0'; ++p) {
    if (*p != 't') out += *p;
  }
  return out;
}

struct OpenMode {
  int flags = 0;
  bool valid = false;
};

// The open(2) flags of a C fopen mode.
OpenMode open_flags(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      return {update ? O_RDWR : O_RDONLY, true};
    case 'w':
      return {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, true};
    case 'a':
      return {(update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND, true};
    default:
      return {};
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
  const auto unix_path =
      may_create ? resolve_new_path(path, drives, listings) : resolve_path(path, drives, &listings);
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
  const int fd = open_regular_file(unix_path, how.flags, last_link);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, unix_mode(mode).c_str());
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  const bool text = std::strchr(mode, 'b') == nullptr;
  return std::unique_ptr<File>(new File(f, text));
}

File::File(std::FILE* f, bool text) : f_(f), text_(text) {}

File::~File() { close(); }

// The readers below run once per byte of a file: always inlined.
[[gnu::always_inline]] inline int File::next_byte(long& taken) {
  const int c = getc_unlocked(f_);
  if (c == EOF) {
    note_stream_state();
  } else {
    ++taken;
  }
  return c;
}

[[gnu::always_inline]] inline void File::unread(int c, long& taken) {
  std::ungetc(c, f_);
  --taken;
}

[[gnu::always_inline]] inline int File::next_text_char(long& taken) {
  for (;;) {
    const int c = next_byte(taken);
    if (c == kCarriageReturn) continue;
    if (c == kCtrlZ) {
      // Left unread: the text ends here for every later read too, and
      // tell() reports the Ctrl-Z's own offset.
      unread(c, taken);
      eof_ = true;
      return EOF;
    }
    return c;
  }
}

[[gnu::always_inline]] inline void File::advance(long taken) {
  if (pos_ >= 0) pos_ += taken;
}

void File::skip_dropped_crs() {
  long taken = 0;
  int c;
  do {
    c = next_byte(taken);
  } while (c == kCarriageReturn);
  if (c != EOF) unread(c, taken);
  advance(taken);
}

long File::position() {
  if (pos_ < 0) pos_ = std::ftell(f_);
  return pos_;
}

char* File::gets(char* buf, int n) {
  if (f_ == nullptr || n <= 1) return nullptr;
  long taken = 0;
  int count = 0;
  while (count < n - 1) {
    const int c = text_ ? next_text_char(taken) : next_byte(taken);
    if (c == EOF) break;
    buf[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  advance(taken);
  if (count == 0) return nullptr;
  buf[count] = '\0';
  return buf;
}

std::size_t File::read(void* buf, std::size_t size, std::size_t count) {
  if (f_ == nullptr || size == 0 || count == 0) return 0;
  if (!text_) {
    const std::size_t got = std::fread(buf, size, count, f_);
    if (got < count) note_stream_state();
    pos_ = -1;
    return got;
  }
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  auto* out = static_cast<unsigned char*>(buf);
  const std::size_t wanted = size * count;
  std::size_t done = 0;
  long taken = 0;
  while (done < wanted) {
    const int c = next_text_char(taken);
    if (c == EOF) break;
    out[done++] = static_cast<unsigned char>(c);
  }
  advance(taken);
  return done / size;
}

// Line feeds are written as they are: nothing here ever needs CR LF on write.
std::size_t File::write(const void* buf, std::size_t size, std::size_t count) {
  if (f_ == nullptr || size == 0 || count == 0) return 0;
  const std::size_t put = std::fwrite(buf, size, count, f_);
  if (put < count) error_ = true;
  pos_ = -1;  // append mode writes at the end, wherever the position was
  return put;
}

int File::seek(long offset, int whence) {
  pos_ = -1;
  if (f_ == nullptr || std::fseek(f_, offset, whence) != 0) return -1;
  eof_ = false;
  return 0;
}

long File::tell() {
  if (f_ == nullptr) return -1;
  if (text_) skip_dropped_crs();
  return position();
}

bool File::eof() const { return eof_; }

bool File::error() const { return error_; }

int File::close() {
  if (f_ == nullptr) return 0;
  const int rc = std::fclose(f_);
  f_ = nullptr;
  return rc == 0 ? 0 : -1;
}

void File::note_stream_state() {
  if (std::ferror(f_)) error_ = true;
  if (std::feof(f_)) eof_ = true;
}

}  // namespace dos
