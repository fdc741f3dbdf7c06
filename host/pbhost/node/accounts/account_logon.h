// The board's log-on when it has accounts: after the name, a known name
// asks for its password; an unknown one may sign up (password twice)
// unless the board takes no new callers or the name is a sysop's, and
// then it is asked for a password like any other, so that the prompt never
// says which names exist. Three wrong passwords end the call; five failed
// log-ons on an account within 10 minutes lock it for 15, and the caller
// reads one sentence that says nothing of whether the name exists. A
// password is never echoed: a '*' per key, nothing on a plain-mode call.
//
// An account whose caller is on another node is asked "You are on node N
// now: end that call and log on here? (Y/N)": a line that dropped leaves
// its call behind for a while. Yes ends that call; no ends this one.
//
// A store that fails (throws users::StoreError) ends the log-on with the
// one sentence kStoreDownSentence; the detail goes to the hooks' note.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/caller/caller.h"
#include "users/user_store.h"

namespace pbhost {

inline constexpr int kMaxWrongPasswordsPerCall = 3;
inline constexpr int kFailuresToLock = 5;
inline constexpr std::int64_t kFailureWindowSeconds = 10 * 60;
inline constexpr std::int64_t kLockSeconds = 15 * 60;
inline constexpr const char* kStoreDownSentence = "Log-on is not available just now: please call again later.";
inline constexpr const char* kLockedSentence = "This log-on is refused for a while: please call again later.";

struct AccountRules {
  bool new_users = true;
  int new_user_level = 10;
  std::vector<std::string> sysop_names;  // never taken by sign-up
};

struct AccountHooks {
  std::function<std::string(Caller&)> ask_name;  // the board's name prompt (CP437)
  // why: wrong-password, locked, no-such-name (said to the caller as a wrong password).
  std::function<void(std::string_view name, std::string_view why)> failed;
  std::function<void(std::string_view detail)> store_failed;
  std::function<std::int64_t()> now;  // Unix seconds
  // The node where this account's caller is on now, if any; and that call ended.
  std::function<std::optional<int>(std::string_view name)> on_other_node;
  std::function<bool(int node)> end_call_on;
};

struct LoggedOnAccount {
  users::UserRecord account;  // as stored after this log-on
  bool signed_up = false;
};

enum class LogonRefusal { WrongPasswords, Locked, StoreDown, OnOtherNode };

struct AccountLogonResult {
  std::optional<LoggedOnAccount> logged_on;  // none: refusal says why; the call ends
  LogonRefusal refusal = LogonRefusal::WrongPasswords;
};

// May throw CarrierLost, as every prompt does.
[[nodiscard]] AccountLogonResult log_on_to_account(Caller& caller, users::UserStore& store, const AccountRules& rules,
                                                   const AccountHooks& hooks);

// The log-on of an account whose caller proved who they are already (an
// SSH key or password): no prompt, but the lock and another node's call
// are seen to as for any log-on.
[[nodiscard]] AccountLogonResult log_on_proven_account(Caller& caller, users::UserStore& store,
                                                       const AccountHooks& hooks, std::string_view name);

// A password typed at the caller's prompt: '*' per key unless plain; Esc or
// an empty line is none.
[[nodiscard]] std::optional<std::string> read_caller_password(Caller& caller);

}  // namespace pbhost
