#include "indexer/index_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "common/glx_index.h"
#include "indexer/index_target.h"

namespace indexer {

namespace {

constexpr int kTempNameTries = 100;

// The open writer's temporary file, where a signal handler can reach it.
char g_temp_path[PATH_MAX];
volatile std::sig_atomic_t g_temp_armed = 0;

void arm_temp_removal(const std::string& path) {
  g_temp_armed = 0;
  if (path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_temp_armed = 1;
}

// Who owns a file, as the summary tells it.
std::string owner_of(const struct stat& st) {
  return "user " + std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid);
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

void remove_temporary_index(int) {
  if (g_temp_armed) ::unlink(g_temp_path);
}

IndexWriter::~IndexWriter() { discard(); }

bool IndexWriter::open(const char* idxPath, const dos::DriveTable& drives) {
  const auto unix_path = dos::resolve_path(idxPath, drives);
  if (!unix_path) {
    errno = ENOENT;
    return fail_errno();
  }
  if (!resolve_index_target(*unix_path, target_, error_)) return false;

  struct stat old {};
  const bool exists = ::lstat(target_.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return fail_errno();
    }
    // A device or pipe cannot be replaced by a rename, and must not be.
    // The index is replaced, never written: like mv, what counts is the
    // folder, so a sysop of the folder's group may re-index a file another
    // account made.
    if (!S_ISREG(old.st_mode)) return fail("not a regular file");
  }

  const std::string dir = directory_of(target_);
  for (int attempt = 0; attempt < kTempNameTries && fd_ < 0; ++attempt) {
    temp_ = dir + ".glxidx-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int cause = errno;
    temp_.clear();
    // The index itself may be writable: what fails is the file made beside it.
    return fail("no temporary file can be made beside it in " + (dir.empty() ? std::string("./") : dir) + " (" +
                std::strerror(cause) + "); the folder must be writable, as the index is replaced whole");
  }
  arm_temp_removal(temp_);
  if (exists && !keep_owner_and_mode(old)) return fail_errno();
  return true;
}

// The new index stays the old one's: a re-index by another account (root,
// say) must not take it away from the node's user.
bool IndexWriter::keep_owner_and_mode(const struct stat& old) {
  struct stat made {};
  if (::fstat(fd_, &made) != 0) return false;
  const bool give_away = made.st_uid != old.st_uid || made.st_gid != old.st_gid;
  if (give_away && ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
    // Without the right to give a file away the group may still be kept.
    if (made.st_gid != old.st_gid) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    if (::fstat(fd_, &made) != 0) return false;
    notice_ = "The old index's owner (" + owner_of(old) + ") could not be kept: the new one belongs to " +
              owner_of(made) + ".";
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits. A
  // mode that is already right is not set again: each change of the inode
  // is one more entry in the file system's journal.
  if (!give_away && (made.st_mode & 07777) == (old.st_mode & 07777)) return true;
  return ::fchmod(fd_, old.st_mode & 07777) == 0;
}

bool IndexWriter::commit() {
  glidran::GlxIdxFile head;
  head.numRecs = static_cast<std::int16_t>(entries_.size());

  // Entry 0 is never used; it is there (as zero) only when entry 1 is.
  std::vector<unsigned char> table;
  if (!entries_.empty()) {
    table.assign(2 * (entries_.size() + 1), 0);
    unsigned char* at = table.data() + 2;
    for (const std::uint16_t position : entries_) {
      glidran::store_u16le(at, position);
      at += 2;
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
  g_temp_armed = 0;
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
    g_temp_armed = 0;
  }
}

}  // namespace indexer
