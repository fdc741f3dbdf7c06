#include "indexer/index_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/glx_index.h"

namespace indexer {

namespace {

constexpr int kTempNameTries = 100;

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// A link to the index is kept as a link: the new index goes where it points.
std::string follow_links(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

bool write_all_at(int fd, const unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t put = ::pwrite(fd, data, size, offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

IndexWriter::~IndexWriter() { discard(); }

bool IndexWriter::open(const char* idxPath, const dos::DriveTable& drives) {
  const auto unix_path = dos::resolve_path(idxPath, drives);
  if (!unix_path) {
    errno = ENOENT;
    return fail_errno();
  }
  target_ = follow_links(*unix_path);

  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return fail_errno();
    }
    // A device or pipe cannot be replaced by a rename, and must not be.
    if (!S_ISREG(old.st_mode)) return fail("not a regular file");
    if (::access(target_.c_str(), W_OK) != 0) return fail_errno();
  }

  const std::string dir = directory_of(target_);
  for (int attempt = 0; attempt < kTempNameTries && fd_ < 0; ++attempt) {
    temp_ = dir + ".glxidx-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return fail_errno();
  }
  // The new index gets the old one's permissions, as rewriting it in place would.
  if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0) return fail_errno();
  return true;
}

bool IndexWriter::commit() {
  glidran::GlxIdxFile head;
  head.numRecs = static_cast<std::int16_t>(entries_.size());

  // Entry 0 is never used; it is there (as zero) only when entry 1 is.
  std::vector<unsigned char> table;
  if (!entries_.empty()) {
    table.reserve(2 * (entries_.size() + 1));
    table.insert(table.end(), {0, 0});
    for (const std::uint16_t position : entries_) {
      const auto bytes = glidran::encode_u16le(position);
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
  }
  const auto header = glidran::encode_header(head);

  if (!write_all_at(fd_, table.data(), table.size(), glidran::glx_entry_offset(0)) ||
      !write_all_at(fd_, header.data(), header.size(), 0)) {
    return fail_errno();
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail_errno();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail_errno();
  temp_.clear();
  return true;
}

bool IndexWriter::fail(const std::string& reason) {
  error_ = reason;
  discard();
  return false;
}

bool IndexWriter::fail_errno() { return fail(std::strerror(errno)); }

void IndexWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace indexer
