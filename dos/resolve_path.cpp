#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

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

// The entry of dir that equals name without regard to case; the first in
// sorted order so that the choice does not depend on the directory's order.
std::optional<std::string> find_ignoring_case(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::optional<std::string> resolve_path(std::string_view dos_path, const DriveTable& drives) {
  std::string result;
  std::string_view rest = dos_path;

  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    auto dir = drives.lookup(rest[0]);
    if (!dir) return std::nullopt;
    result = dir->empty() ? "." : *dir;
    rest.remove_prefix(2);
  } else if (!rest.empty() && is_separator(rest[0])) {
    result = "/";
  }

  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && is_separator(rest[pos])) ++pos;
    std::size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    if (end == pos) break;
    std::string component(rest.substr(pos, end - pos));
    pos = end;

    std::string candidate = child_path(result, component);
    if (component != "." && component != ".." && !exists(candidate)) {
      if (auto found = find_ignoring_case(result, component)) candidate = child_path(result, *found);
    }
    result = std::move(candidate);
  }

  if (result.empty() && !dos_path.empty()) result = ".";
  return result;
}

}  // namespace dos
