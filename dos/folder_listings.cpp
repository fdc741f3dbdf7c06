#include "dos/folder_listings.h"

#include <dirent.h>

#include <algorithm>

namespace dos {

namespace {

// DOS names are ASCII: only A-Z fold, whatever the locale says.
std::string folded(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

const FolderListings::Folder& FolderListings::folder(const std::string& dir) {
  if (const auto it = folders_.find(dir); it != folders_.end()) return it->second;
  Folder read;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    read.readable = true;
    while (const dirent* entry = ::readdir(d)) read.names[folded(entry->d_name)].emplace_back(entry->d_name);
    ::closedir(d);
  }
  return folders_.emplace(dir, std::move(read)).first->second;
}

std::optional<std::string> FolderListings::match(const std::string& dir, const std::string& name) {
  const Folder& listed = folder(dir);
  if (!listed.readable) return name;
  const auto it = listed.names.find(folded(name));
  if (it == listed.names.end()) return std::nullopt;
  const auto& stored = it->second;
  if (std::find(stored.begin(), stored.end(), name) != stored.end()) return name;
  return *std::min_element(stored.begin(), stored.end());
}

}  // namespace dos
