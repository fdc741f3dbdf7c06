#include "dos/dos_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "dos/regular_file.h"
#include "dos/wildcard.h"

namespace dos {

namespace {

constexpr std::uint8_t kAlwaysFound = kReadOnly | kArchive;
constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

bool is_dot_entry(const std::string& name) { return name == "." || name == ".."; }

std::uint8_t attributes_of(const struct stat& st, const std::string& name) {
  std::uint8_t attrib = 0;
  if (S_ISDIR(st.st_mode)) attrib |= kDirectory;
  if (S_ISREG(st.st_mode)) attrib |= kArchive;
  if (S_ISLNK(st.st_mode)) attrib |= kLink;
  if ((st.st_mode & S_IWUSR) == 0) attrib |= kReadOnly;
  if (!name.empty() && name[0] == '.' && !is_dot_entry(name)) attrib |= kHidden;
  return attrib;
}

std::string last_component(const std::string& unix_path) {
  const auto slash = unix_path.find_last_of('/');
  return slash == std::string::npos ? unix_path : unix_path.substr(slash + 1);
}

std::optional<std::string> resolve_or_enoent(const std::string& path, const DriveTable& drives,
                                             FolderListings* listings = nullptr) {
  auto unix_path = resolve_path(path, drives, listings);
  if (!unix_path) errno = ENOENT;
  return unix_path;
}

// Splits a DOS pattern into its directory (kept with its drive and
// separator, ready for resolve_path) and the name pattern behind it.
void split_pattern(const std::string& pattern, std::string& dir, std::string& name) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string::npos) {
    ++cut;
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    cut = 2;
  } else {
    cut = 0;
  }
  dir = pattern.substr(0, cut);
  name = pattern.substr(cut);
}

}  // namespace

bool DirSearch::find_first(const std::string& pattern, std::uint8_t mask, const DriveTable& drives) {
  entries_.clear();
  pos_ = 0;

  std::string dir, namePattern;
  split_pattern(pattern, dir, namePattern);
  const auto unix_dir = dir.empty() ? std::optional<std::string>(".") : resolve_path(dir, drives);
  if (!unix_dir || namePattern.empty()) return false;

  const int dir_fd =
      openat_retrying_stale(AT_FDCWD, unix_dir->c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dir_fd < 0) return false;
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    ::close(dir_fd);
    return false;
  }
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (!wildcard_matches(namePattern, name)) continue;
    struct stat st;
    if (::lstat((*unix_dir + "/" + name).c_str(), &st) != 0) continue;  // gone meanwhile
    const std::uint8_t attrib = attributes_of(st, name);
    if ((attrib & ~mask & ~kAlwaysFound) != 0) continue;
    const auto size =
        std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), std::numeric_limits<std::uint32_t>::max());
    entries_.push_back({name, attrib, static_cast<std::uint32_t>(size)});
  }
  ::closedir(d);

  // Directory order on Unix is arbitrary; name order keeps runs repeatable.
  std::sort(entries_.begin(), entries_.end(), [](const FindEntry& l, const FindEntry& r) { return l.name < r.name; });
  return !entries_.empty();
}

bool DirSearch::find_next() {
  if (pos_ < entries_.size()) ++pos_;
  return pos_ < entries_.size();
}

int get_attributes(const std::string& path, const DriveTable& drives, FolderListings* listings) {
  const auto unix_path = resolve_or_enoent(path, drives, listings);
  if (!unix_path) return -1;
  struct stat st;
  if (::lstat(unix_path->c_str(), &st) != 0) return -1;
  return attributes_of(st, last_component(*unix_path));
}

int set_attributes(const std::string& path, std::uint8_t attrib, const DriveTable& drives) {
  const auto unix_path = resolve_or_enoent(path, drives);
  if (!unix_path) return -1;
  // The look by name only spares opening a device; what is changed is
  // decided on the descriptor, which O_NOFOLLOW keeps off a link's target.
  struct stat st;
  if (::lstat(unix_path->c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    errno = EPERM;
    return -1;
  }
  const int fd =
      openat_retrying_stale(AT_FDCWD, unix_path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = -1;
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    const mode_t mode = (attrib & kReadOnly) != 0 ? (st.st_mode & ~kAnyWrite) : (st.st_mode | S_IWUSR);
    rc = ::fchmod(fd, mode & 07777);
  } else {
    errno = EPERM;
  }
  ::close(fd);
  return rc == 0 ? 0 : -1;
}

int remove_file(const std::string& path, const DriveTable& drives) {
  const auto unix_path = resolve_or_enoent(path, drives);
  if (!unix_path) return -1;
  return ::unlink(unix_path->c_str()) == 0 ? 0 : -1;
}

int rename_file(const std::string& from, const std::string& to, const DriveTable& drives, FolderListings* listings) {
  const auto unix_from = resolve_or_enoent(from, drives, listings);
  if (!unix_from) return -1;
  const auto unix_to = listings != nullptr ? resolve_new_path(to, drives, *listings) : resolve_path(to, drives);
  if (!unix_to) {
    errno = ENOENT;
    return -1;
  }
  const int rc = ::rename(unix_from->c_str(), unix_to->c_str());
  if (listings != nullptr) listings->forget();
  return rc == 0 ? 0 : -1;
}

}  // namespace dos
