#include "dos/folder_listings.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace dos {

namespace {

// DOS names are ASCII: only A-Z fold, whatever the locale says.
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

// FNV-1a of the folded name.
std::uint64_t folded_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(folded(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

const FolderListings::Folder* FolderListings::find(const std::string& dir) const {
  if (last_ != nullptr && last_->first == dir) return &last_->second;
  const auto it = folders_.find(dir);
  if (it == folders_.end()) return nullptr;
  last_ = &*it;
  return &it->second;
}

const FolderListings::Folder& FolderListings::folder(const std::string& dir) {
  if (const Folder* held = find(dir)) return *held;
  Folder read;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    read.readable = true;
    while (const dirent* entry = ::readdir(d)) {
      read.index.emplace_back(folded_hash(entry->d_name), static_cast<std::uint32_t>(read.names.size()));
      read.names.emplace_back(entry->d_name);
    }
    ::closedir(d);
    std::sort(read.index.begin(), read.index.end());
  } else if (errno == ENOENT || errno == ENOTDIR) {
    read.readable = true;  // no such folder: it holds nothing
  }
  last_ = &*folders_.emplace(dir, std::move(read)).first;
  return last_->second;
}

std::optional<std::string> FolderListings::match(const std::string& dir, const std::string& name) {
  const Folder& listed = folder(dir);
  if (!listed.readable) return name;
  const std::uint64_t hash = folded_hash(name);
  auto it = std::lower_bound(listed.index.begin(), listed.index.end(), std::make_pair(hash, std::uint32_t{0}));
  const std::string* first = nullptr;
  for (; it != listed.index.end() && it->first == hash; ++it) {
    const std::string& stored = listed.names[it->second];
    if (!same_folded(stored, name)) continue;
    if (stored == name) return name;
    if (first == nullptr || stored < *first) first = &stored;
  }
  if (first == nullptr) return std::nullopt;
  return *first;
}

}  // namespace dos
