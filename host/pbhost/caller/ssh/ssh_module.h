// The SSH transport is a module of its own, pbhost-ssh.so, the one part of
// pbhost linked with libssh: libssh loads libcrypto and Kerberos, which
// would slow every start of pbhost, while only a listener with an SSH
// socket (and --make-ssh-host-key) needs them. The listener loads it before
// its nodes fork, so they inherit it. pbhost and the module come from one
// build, so C++ types cross freely; the module uses nothing of pbhost's.
#pragma once

#include <memory>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/ssh/ssh_connection.h"
#include "host/pbhost/caller/ssh/ssh_host_key.h"

namespace pbhost::ssh {

struct SshModule {
  HostKeyResult (*load_or_make_host_key)(const std::string& path);
  std::unique_ptr<Connection> (*open_connection)(int socket_fd, const HostKey& host_key, const SshSettings& settings);
};

inline constexpr const char* kModuleFile = "pbhost-ssh.so";
inline constexpr const char* kModuleEntry = "pbhost_ssh_module";

// Found beside the running program (the build tree), else where it is
// installed. Loaded once and never unloaded; nullptr with a one-line error
// when it is missing or will not load.
const SshModule* load_ssh_module(std::string& error);

}  // namespace pbhost::ssh

// The module's one exported symbol, named by kModuleEntry.
extern "C" __attribute__((visibility("default"))) const pbhost::ssh::SshModule* pbhost_ssh_module();
