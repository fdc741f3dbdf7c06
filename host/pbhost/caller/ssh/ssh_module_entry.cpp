#include "host/pbhost/caller/ssh/ssh_module.h"

extern "C" const pbhost::ssh::SshModule* pbhost_ssh_module() {
  static const pbhost::ssh::SshModule module{&pbhost::ssh::load_or_make_host_key, &pbhost::open_ssh_connection};
  return &module;
}
