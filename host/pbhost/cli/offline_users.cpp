#include "host/pbhost/cli/offline_users.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/node/accounts/password_entry.h"
#include "host/pbhost/node/accounts/typed_name.h"
#include "host/pbhost/node/accounts/users_command.h"
#include "users/user_store.h"

namespace pbhost {

namespace {

std::string unix_account() {
  const uid_t uid = ::getuid();
  const passwd* entry = ::getpwuid(uid);
  return std::string(entry ? entry->pw_name : "?") + " (uid " + std::to_string(uid) + ", offline)";
}

}  // namespace

int run_offline_users_command(const std::string& store, const std::vector<std::string>& words) {
  const auto parsed =
      parse_users_command(std::vector<std::string>(words.begin() + (words.empty() ? 0 : 1), words.end()));
  if (!parsed.command) {
    std::fprintf(stderr, "pbhost: %s\n", parsed.error.c_str());
    return 2;
  }
  auto opened = users::open_user_store(store);
  if (!opened.store) {
    std::fprintf(stderr, "pbhost: %s\n", opened.error.c_str());
    return 1;
  }
  // Typed in the sysop's UTF-8; callers' terminals send CP437.
  const PasswordAsker ask = [](std::string_view prompt) -> std::optional<std::string> {
    auto typed = read_sysop_password(prompt);
    if (!typed) return std::nullopt;
    return cp437_of_utf8(*typed).value_or(*typed);
  };
  const auto outcome = run_users_command(*opened.store, *parsed.command, ask, std::time(nullptr));
  std::fputs(outcome.output.c_str(), outcome.status == 0 ? stdout : stderr);
  if (outcome.changed) {
    const std::string by = unix_account();
    write_log(
        LogEvent{.event = "users", .user = parsed.command->name, .by = by, .command = verb_name(parsed.command->verb)});
  }
  return outcome.status;
}

}  // namespace pbhost
