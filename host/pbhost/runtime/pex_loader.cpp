#include "host/pbhost/runtime/pex_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "term/tty.h"

namespace pbhost {

namespace {

struct Opened {
  void* handle = nullptr;
  int copy_fd = -1;
};

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool resident(const std::string& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// A module that could not be unloaded after its last run (the dynamic
// linker keeps some C++ modules for good) would keep its globals; a PEX
// relies on starting with their defaults, so it then runs from a private copy.
Opened open_private_copy(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Opened opened;
  opened.copy_fd = ::memfd_create("pex", MFD_CLOEXEC);
  if (opened.copy_fd < 0) return opened;
  if (!image.empty() && term::write_all(opened.copy_fd, image)) {
    opened.handle = ::dlopen(fd_path(opened.copy_fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (opened.handle == nullptr) {
    ::close(opened.copy_fd);
    opened.copy_fd = -1;
  }
  return opened;
}

Opened open_fresh(const std::string& file) {
  if (resident(file)) return open_private_copy(file);
  return {::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL), -1};
}

}  // namespace

std::unique_ptr<PexModule> PexModule::load(const std::string& path, std::string& error) {
  // A name without a slash would be looked for on the library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  const Opened opened = open_fresh(file);
  if (opened.handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load the PEX " + path + ": " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  void* symbol = ::dlsym(opened.handle, kPexEntrySymbol);
  if (symbol == nullptr) {
    ::dlclose(opened.handle);
    if (opened.copy_fd >= 0) ::close(opened.copy_fd);
    error = path + " is no PEX module: it has no " + kPexEntrySymbol;
    return nullptr;
  }
  return std::unique_ptr<PexModule>(new PexModule(opened.handle, reinterpret_cast<PexEntryFn>(symbol), opened.copy_fd));
}

PexModule::~PexModule() {
  ::dlclose(handle_);
  // A copy that stays loaded keeps its descriptor: the linker knows it by
  // that path, and a new copy under the same path would be taken for it.
  if (copy_fd_ >= 0 && !resident(fd_path(copy_fd_))) ::close(copy_fd_);
}

}  // namespace pbhost
