#include "indexer/index_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace indexer {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

bool resolve_index_target(const std::string& path, std::string& target, std::string& error) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat link {};
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      target = at;
      return true;
    }
    const std::string folder = directory_of(at);
    struct stat folder_stat {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folder_stat) != 0) {
      error = std::strerror(errno);
      return false;
    }
    if (link.st_uid != ::geteuid() && link.st_uid != folder_stat.st_uid) {
      error = "the link " + at + " belongs to user " + std::to_string(link.st_uid) +
              ", neither you nor the owner of its folder, and is not followed";
      return false;
    }
    char destination[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), destination, sizeof destination);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof destination) {
      error = length < 0 ? std::strerror(errno) : std::strerror(ENAMETOOLONG);
      return false;
    }
    const std::string next(destination, static_cast<std::size_t>(length));
    at = !next.empty() && next.front() == '/' ? next : folder + next;
  }
  error = std::strerror(ELOOP);
  return false;
}

}  // namespace indexer
