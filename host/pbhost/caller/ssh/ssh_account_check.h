// How an SSH caller's account is checked before the session starts. The
// SSH module calls these; pbhost fills them in with the board's store, so
// the module links nothing of it (no SQLite, no libsodium). Names are the
// bytes the client sent (UTF-8 from OpenSSH). Without a check every name
// is let in with the "none" method and the board's log-on prompt follows.
#pragma once

#include <functional>
#include <string_view>

namespace pbhost {

struct SshAccountCheck {
  // An account of this name: "none" is refused for it, so that the client
  // offers its key or asks for the password. Any other name gets the
  // board's own log-on prompt, as without accounts.
  std::function<bool(std::string_view user)> is_account;
  std::function<bool(std::string_view user, std::string_view password)> password_ok;
  // fingerprint: OpenSSH's SHA256 one. signed_in: the client proved it
  // holds the key (else it only asks whether the key would do).
  std::function<bool(std::string_view user, std::string_view fingerprint, bool signed_in)> key_ok;
};

}  // namespace pbhost
