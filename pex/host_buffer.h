// A buffer from the host's heap that goes back to it however its user ends.
#pragma once

#include <cstddef>

#include "host/api/pex_host.h"

namespace pex {

class HostBuffer {
 public:
  explicit HostBuffer(std::size_t size) : data_(static_cast<char*>(host::malloc(size))) {}
  ~HostBuffer() {
    if (data_ != nullptr) host::free(data_);
  }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  [[nodiscard]] char* get() const { return data_; }

 private:
  char* data_;
};

}  // namespace pex
