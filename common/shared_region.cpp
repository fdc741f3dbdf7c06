#include "common/shared_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace glidran {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

void* map_shared(int fd, std::size_t bytes) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

SharedRegion::SharedRegion(const char* name, std::size_t bytes) : fd_(-1), memory_(nullptr), bytes_(bytes) {
  fd_ = ::memfd_create(name, MFD_CLOEXEC);
  if (fd_ < 0) fail(errno, std::string("cannot make the shared memory ") + name);
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 || (memory_ = map_shared(fd_, bytes)) == nullptr) {
    const int error = errno;
    ::close(fd_);
    fail(error, std::string("cannot map the shared memory ") + name);
  }
}

SharedRegion SharedRegion::adopt(int fd, std::size_t bytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(errno, "cannot use the handed-over shared memory");
  if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) != bytes) {
    fail(EINVAL,
         "the handed-over shared memory is " + std::to_string(status.st_size) + " bytes, not " + std::to_string(bytes));
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  void* memory = map_shared(fd, bytes);
  if (memory == nullptr) fail(errno, "cannot map the handed-over shared memory");
  return SharedRegion(fd, memory, bytes);
}

SharedRegion::SharedRegion(SharedRegion&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(std::exchange(other.memory_, nullptr)), bytes_(other.bytes_) {}

SharedRegion::~SharedRegion() {
  if (memory_ != nullptr) ::munmap(memory_, bytes_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace glidran
