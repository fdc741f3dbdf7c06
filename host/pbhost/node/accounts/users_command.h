// The sysop's commands on the board's accounts, the same offline (pbhost
// --users PATH users ...) and through the console:
//
//   users list | show NAME | add NAME [--level N] | level NAME N
//         lock NAME [MINUTES] | unlock NAME | password NAME | delete NAME
//         keys NAME [add LINE... | remove FINGERPRINT]
//
// Names arrive as the sysop typed them (UTF-8 on the command line) and are
// kept in CP437, as callers type them. Parsing is apart from running, so
// that the console and the fuzzer reach the same parser. A password is
// never an argument: it is asked for (PasswordAsker), so it shows in no
// process list or shell history.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "users/user_store.h"

namespace pbhost {

inline constexpr int kNewUserLevel = 10;

enum class UsersVerb { List, Show, Add, Level, Lock, Unlock, Password, Delete, Keys, AddKey, RemoveKey };

struct UsersCommand {
  UsersVerb verb = UsersVerb::List;
  std::string name;  // CP437
  int level = kNewUserLevel;
  std::optional<int> minutes;  // lock: none is until unlocked
  std::string key;             // a key's line, or a fingerprint to remove
};

struct ParsedUsersCommand {
  std::optional<UsersCommand> command;  // none: error says why
  std::string error;
};

// The words after "users".
[[nodiscard]] ParsedUsersCommand parse_users_command(const std::vector<std::string>& words);

// Asks for a new password (prompt shown to the sysop); none: none given.
using PasswordAsker = std::function<std::optional<std::string>(std::string_view prompt)>;

struct UsersOutcome {
  int status = 0;        // 0 done, 1 refused or failed
  std::string output;    // for the sysop, UTF-8 lines
  bool changed = false;  // something was written: log it
};

// by: who asked, for the log. now: Unix seconds.
[[nodiscard]] UsersOutcome run_users_command(users::UserStore& store, const UsersCommand& command,
                                             const PasswordAsker& ask_password, std::int64_t now);

// The verb as the log names it.
[[nodiscard]] std::string_view verb_name(UsersVerb verb);

}  // namespace pbhost
