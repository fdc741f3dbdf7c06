// A file opened through the host, closed however the scope is left
// (host::pex_exit and a lost caller unwind through the PEX).
#pragma once

#include "host/api/pex_host.h"

namespace pex {

class HostFile {
 public:
  HostFile() : file_(nullptr) {}
  HostFile(const char* path, const char* mode) : file_(host::fopen(path, mode)) {}
  ~HostFile() { close(); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  HostFile(HostFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  HostFile& operator=(HostFile&& other) noexcept {
    if (this != &other) {
      close();
      file_ = other.file_;
      other.file_ = nullptr;
    }
    return *this;
  }

  explicit operator bool() const { return file_ != nullptr; }
  host::File* get() const { return file_; }

  void close() {
    if (file_ != nullptr) host::fclose(file_);
    file_ = nullptr;
  }

 private:
  host::File* file_;
};

}  // namespace pex
