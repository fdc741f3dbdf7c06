#include "host/pbhost/runtime/pex_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pbhost {

PexFiles::~PexFiles() { close_all(); }

PexFile* PexFiles::open(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  auto file = dos::File::open_shared(path, mode, drives_, listings_);
  if (!file) {
    last_failed_open_ = std::string(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  last_failed_open_.clear();
  files_.push_back(std::make_unique<PexFile>(PexFile{std::move(file)}));
  return files_.back().get();
}

dos::File* PexFiles::file(PexFile* handle) const {
  const auto it = std::find_if(files_.begin(), files_.end(), [handle](const auto& f) { return f.get() == handle; });
  return it == files_.end() ? nullptr : (*it)->file.get();
}

int PexFiles::close(PexFile* handle) {
  const auto it = std::find_if(files_.begin(), files_.end(), [handle](const auto& f) { return f.get() == handle; });
  if (it == files_.end()) return EOF;
  const int rc = (*it)->file->close();
  files_.erase(it);
  return rc == 0 ? 0 : EOF;
}

std::size_t PexFiles::close_all() {
  const std::size_t count = files_.size();
  files_.clear();  // each dos::File closes itself
  return count;
}

}  // namespace pbhost
