#include "pex/host_line_source.h"

namespace pex {

bool HostLineSource::open(const char* path) {
  close();
  file_ = host::fopen(path, "rt");
  return file_ != nullptr;
}

bool HostLineSource::read_line(char* buf, int size) { return host::fgets(buf, size, file_) != nullptr; }

void HostLineSource::close() {
  if (file_ != nullptr) host::fclose(file_);
  file_ = nullptr;
}

}  // namespace pex
