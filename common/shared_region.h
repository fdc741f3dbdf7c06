// Memory that a process and the children it forks share, backed by a
// memfd so that the mapping outlives an exec: the descriptor can be kept
// open across it and mapped again by the program that follows (the
// listener's in-place upgrade). The descriptor is closed on exec unless
// whoever hands it over says otherwise.
#pragma once

#include <cstddef>
#include <string>

namespace glidran {

class SharedRegion {
 public:
  // A new zeroed region of bytes; throws std::system_error when it cannot
  // be made. name shows in /proc/PID/fd.
  SharedRegion(const char* name, std::size_t bytes);
  // The region another program made, from its descriptor; throws
  // std::system_error when fd is not a region of exactly bytes.
  static SharedRegion adopt(int fd, std::size_t bytes);
  ~SharedRegion();
  SharedRegion(SharedRegion&& other) noexcept;
  SharedRegion& operator=(SharedRegion&&) = delete;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;

  [[nodiscard]] void* data() const { return memory_; }
  [[nodiscard]] std::size_t size() const { return bytes_; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  SharedRegion(int fd, void* memory, std::size_t bytes) : fd_(fd), memory_(memory), bytes_(bytes) {}
  int fd_;
  void* memory_;
  std::size_t bytes_;
};

}  // namespace glidran
