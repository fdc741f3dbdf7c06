#include "host/pbhost/caller/ssh/ssh_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace pbhost::ssh {

namespace {

std::vector<std::string> module_folders() {
  std::vector<std::string> folders;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.push_back(program.parent_path().string());
#ifdef GLIDRAN_SSH_MODULE_DIR
  folders.emplace_back(GLIDRAN_SSH_MODULE_DIR);
#endif
  return folders;
}

}  // namespace

const SshModule* load_ssh_module(std::string& error) {
  static const SshModule* loaded = nullptr;
  if (loaded) return loaded;
  std::string looked_in;
  for (const auto& folder : module_folders()) {
    const std::string path = folder + "/" + kModuleFile;
    if (::access(path.c_str(), F_OK) != 0) {
      looked_in += (looked_in.empty() ? "" : ", ") + folder;
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = std::string("SSH needs its module, which does not load: ") + ::dlerror();
      return nullptr;
    }
    const auto entry = reinterpret_cast<const SshModule* (*)()>(::dlsym(handle, kModuleEntry));
    if (!entry) {
      error = "SSH needs its module, and " + path + " is not it";
      ::dlclose(handle);
      return nullptr;
    }
    return loaded = entry();
  }
  error = std::string("SSH needs its module ") + kModuleFile + ", which is not installed (looked in " + looked_in + ")";
  return nullptr;
}

}  // namespace pbhost::ssh
