// The SSH module's account check (caller/ssh/ssh_account_check.h) on the
// board's store, for one call: a key is taken when the account lists its
// fingerprint, a password as at the terminal's log-on, with the same
// failure counts, locks and logon-failed lines. What logged the caller on
// is remembered for the session, which then skips the log-on prompt; the
// log names the method and, for a key, its fingerprint.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/pbhost/caller/ssh/ssh_account_check.h"
#include "host/pbhost/server/server_settings.h"
#include "users/user_store.h"

namespace pbhost {

class SshAccounts {
 public:
  // failed_once: told of each failed log-on, for the address's rate block.
  SshAccounts(const ServerSettings& options, int node, std::string peer, std::function<void()> failed_once = {});
  SshAccounts(const SshAccounts&) = delete;
  SshAccounts& operator=(const SshAccounts&) = delete;

  const SshAccountCheck& check() const { return check_; }
  // The account (CP437) the opening logged on, if it did.
  const std::optional<std::string>& account() const { return account_; }

 private:
  users::UserStore* store();  // opened at the first need; nullptr when it cannot be
  std::optional<users::UserRecord> find(std::string_view user);
  bool password_ok(std::string_view user, std::string_view password);
  bool key_ok(std::string_view user, std::string_view fingerprint, bool signed_in);
  void failed(std::string_view name, std::string_view why) const;
  void problem(std::string_view detail) const;

  const ServerSettings& options_;
  int node_;
  std::string peer_;
  std::function<void()> failed_once_;
  std::unique_ptr<users::UserStore> store_;
  bool store_tried_ = false;
  std::optional<std::string> account_;
  SshAccountCheck check_;
};

}  // namespace pbhost
