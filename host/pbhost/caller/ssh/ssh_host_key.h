// The node server's SSH identity: an ed25519 key in OpenSSH's file format.
// A missing file is made once, in full under a name of its own and then
// linked into place, so the key's name is never followed as a link, never
// replaces a file that is there, and never shows a half-written key to
// another server starting at the same time. An existing file must be a
// regular file that no one but its owner can read, as OpenSSH's own server
// asks of its keys.
#pragma once

#include <optional>
#include <string>

namespace pbhost::ssh {

struct HostKey {
  std::string private_key;  // the file's text, as libssh imports it
  std::string fingerprint;  // "SHA256:..." as OpenSSH shows it
  bool made = false;        // the file was made just now
};

struct HostKeyResult {
  std::optional<HostKey> key;
  std::string error;  // a one-line message for the sysop when there is no key
};

HostKeyResult load_or_make_host_key(const std::string& path);

}  // namespace pbhost::ssh
