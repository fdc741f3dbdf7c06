#include <sys/stat.h>

#include <cctype>
#include <string>

#include "dos/drive_table.h"

namespace dos {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string child_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A name a folder of the listings lacks is kept as written when it is
// the last component and may be created, else the path names nothing.
std::optional<std::string> resolve(std::string_view dos_path, const DriveTable& drives, FolderListings* listings,
                                   bool may_create) {
  // Without listings of the caller's, folders are read for this call
  // only, and a name a folder lacks is kept as written.
  FolderListings once;
  FolderListings& folders = listings != nullptr ? *listings : once;
  std::string result;
  std::string_view rest = dos_path;

  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    auto dir = drives.lookup(rest[0]);
    if (!dir) return std::nullopt;
    result = std::move(*dir);
    if (result.empty()) result.push_back('.');
    rest.remove_prefix(2);
  } else if (!rest.empty() && is_separator(rest[0])) {
    result.push_back('/');
  }

  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && is_separator(rest[pos])) ++pos;
    std::size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    if (end == pos) break;
    std::string component(rest.substr(pos, end - pos));
    pos = end;

    if (component == "." || component == "..") {
      result = child_path(result, component);
      continue;
    }
    // A folder already read answers for itself; else the name as written
    // costs one look, and only a miss reads the folder.
    if (!folders.holds(result)) {
      std::string as_written = child_path(result, component);
      if (exists(as_written)) {
        result = std::move(as_written);
        continue;
      }
    }
    const bool last = rest.find_first_not_of("\\/", pos) == std::string_view::npos;
    if (auto found = folders.match(result, component)) {
      result = child_path(result, *found);
    } else if (listings != nullptr && !(may_create && last)) {
      return std::nullopt;
    } else {
      result = child_path(result, component);
    }
  }

  if (result.empty() && !dos_path.empty()) result.push_back('.');
  return result;
}

}  // namespace

std::optional<std::string> resolve_path(std::string_view dos_path, const DriveTable& drives, FolderListings* listings) {
  return resolve(dos_path, drives, listings, false);
}

std::optional<std::string> resolve_new_path(std::string_view dos_path, const DriveTable& drives,
                                            FolderListings& listings) {
  return resolve(dos_path, drives, &listings, true);
}

}  // namespace dos
