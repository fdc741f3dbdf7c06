// A PEX module loaded for one run.
#pragma once

#include <memory>
#include <string>

#include "host/api/pex_api.h"

namespace pbhost {

class PexModule {
 public:
  // nullptr with a message when the file cannot be loaded as a PEX.
  static std::unique_ptr<PexModule> load(const std::string& path, std::string& error);
  ~PexModule();
  PexModule(const PexModule&) = delete;
  PexModule& operator=(const PexModule&) = delete;

  PexEntryFn entry() const { return entry_; }

 private:
  PexModule(void* handle, PexEntryFn entry_point, int copy_fd)
      : handle_(handle), entry_(entry_point), copy_fd_(copy_fd) {}
  void* handle_;
  PexEntryFn entry_;
  int copy_fd_;  // the private copy loaded instead of the file, or -1
};

}  // namespace pbhost
