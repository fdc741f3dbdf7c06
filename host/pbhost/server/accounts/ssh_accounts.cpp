/*
 * Answers an SSH connection's questions about a user, a password or a key from the account store,
 * through three callbacks set in the constructor. Each goes through find(), which checks the name
 * and opens the store at the first need. A completed password or key proof sets account_, which
 * the node's log-on reads to skip its prompt. When the store fails, the answer is no and a problem
 * note is written.
 */
#include "host/pbhost/server/accounts/ssh_accounts.h"

#include <ctime>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/accounts/account_logon.h"
#include "host/pbhost/node/accounts/typed_name.h"
#include "users/name_rules.h"
#include "users/password_hash.h"

namespace pbhost {

SshAccounts::SshAccounts(const ServerSettings& options, int node, std::string peer, std::function<void()> failed_once)
    : options_(options), node_(node), peer_(std::move(peer)), failed_once_(std::move(failed_once)) {
  // The callbacks hold this, so the object must stay where it is for as long as check_ or a copy
  // of it is in use.
  check_.is_account = [this](std::string_view user) { return find(user).has_value(); };
  check_.password_ok = [this](std::string_view user, std::string_view password) { return password_ok(user, password); };
  check_.key_ok = [this](std::string_view user, std::string_view fingerprint, bool signed_in) {
    return key_ok(user, fingerprint, signed_in);
  };
}

users::UserStore* SshAccounts::store() {
  if (!store_tried_) {
    // Set before the open, so that a store that is down is tried and noted once, not at each
    // question.
    store_tried_ = true;
    auto opened = users::open_user_store(options_.users_store);
    if (!opened.store) problem(opened.error);
    store_ = std::move(opened.store);
  }
  return store_.get();
}

// A store that fails lets nobody in by SSH; the log-on prompt then says so.
std::optional<users::UserRecord> SshAccounts::find(std::string_view user) {
  const auto name = cp437_of_utf8(user);
  // An unusable name is turned away before the store is opened. Past this line store_ is not null,
  // which password_ok and key_ok rely on once find() gives an account.
  if (!name || !users::name_problem(*name).empty() || store() == nullptr) return std::nullopt;
  try {
    return store_->find(*name);
  } catch (const users::StoreError& e) {
    problem(e.what());
    return std::nullopt;
  }
}

bool SshAccounts::password_ok(std::string_view user, std::string_view password) {
  const auto account = find(user);
  if (!account) return false;
  try {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Tested before the password: during a lock even the right one is refused, and the try adds
    // nothing to the failure count.
    if (account->locked_until > now) {
      failed(account->name, "locked");
      return false;
    }
    // The client's UTF-8, as the caller's terminal would send it: CP437.
    const std::string typed = cp437_of_utf8(password).value_or(std::string(password));
    if (!users::password_matches(account->password_hash, typed)) {
      const auto failures = store_->record_failure(account->name, now, kFailureWindowSeconds);
      // Were kFailuresToLock 5, the fifth failure in the window would lock the account until now +
      // kLockSeconds. That fifth try is itself still logged as wrong-password.
      if (failures && *failures >= kFailuresToLock) (void)store_->lock_until(account->name, now + kLockSeconds);
      failed(account->name, "wrong-password");
      return false;
    }
    // The plain password is at hand only here, after a match, so this is where an outdated hash is
    // replaced. If no new hash can be made, the old one stays.
    if (users::hash_needs_remaking(account->password_hash)) {
      if (const auto hash = users::hash_password(typed)) (void)store_->set_password_hash(account->name, *hash);
    }
  } catch (const users::StoreError& e) {
    problem(e.what());
    return false;
  }
  account_ = account->name;
  write_log({.event = "ssh-auth", .node = node_, .peer = peer_, .user = account->name, .why = "password"});
  return true;
}

bool SshAccounts::key_ok(std::string_view user, std::string_view fingerprint, bool signed_in) {
  const auto account = find(user);
  if (!account) return false;
  bool listed = false;
  try {
    for (const auto& key : store_->keys(account->name)) listed = listed || key.fingerprint == fingerprint;
  } catch (const users::StoreError& e) {
    problem(e.what());
    return false;
  }
  // An SSH client may offer a key before it signs with it. The offer is answered, but it proves
  // nothing yet, so account_ stays unset and no line is logged.
  if (!listed || !signed_in) return listed;
  account_ = account->name;
  write_log({.event = "ssh-auth",
             .node = node_,
             .peer = peer_,
             .user = account->name,
             .why = "publickey",
             .fingerprint = fingerprint});
  return true;
}

// Refused passwords come through here; refused keys do not, so a client that tries several keys is
// not counted as failing.
void SshAccounts::failed(std::string_view name, std::string_view why) const {
  write_log({.event = "logon-failed", .node = node_, .peer = peer_, .user = name, .why = why, .transport = "ssh"});
  metrics::count_logon(why == "locked" ? "locked" : "wrong-password");
  if (failed_once_) failed_once_();
}

void SshAccounts::problem(std::string_view detail) const {
  write_note("problem", {{"node", std::to_string(node_)}, {"about", "users"}, {"detail", detail}});
}

}  // namespace pbhost
