/*
 * Handles the sysop's users commands in two halves, and reports account figures.
 * console_users_request checks the words on the asking side and, for add and password, appends the
 * new password as the last word. run_console_users takes that word off again, parses the rest and
 * runs the command on the user store. Both halves rely on needs_password, so they agree on when
 * the extra word is there.
 */
#include "host/pbhost/server/accounts/console_users.h"

#include <ctime>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/accounts/password_entry.h"
#include "host/pbhost/node/accounts/typed_name.h"
#include "host/pbhost/node/accounts/users_command.h"
#include "users/name_rules.h"
#include "users/user_store.h"

namespace pbhost {

namespace {

// words[0] is the command itself and words[1] its verb, so {"users", "add", NAME} needs a password
// and {"users"} alone does not.
bool needs_password(const std::vector<std::string>& words) {
  return words.size() >= 2 && (words[1] == "add" || words[1] == "password");
}

ControlAnswer refused(std::string text) { return {false, std::move(text)}; }

}  // namespace

std::optional<std::vector<std::string>> console_users_request(const std::vector<std::string>& words,
                                                              std::string& error) {
  if (!needs_password(words)) return words;
  // Checked here first, so that nobody types a password for a command that is refused.
  const auto parsed = parse_users_command(std::vector<std::string>(words.begin() + 1, words.end()));
  if (!parsed.command) {
    error = parsed.error;
    return std::nullopt;
  }
  const auto password = read_sysop_password("New password for " + utf8_of_cp437(parsed.command->name) + ": ");
  if (!password) {
    error = "no password given";
    return std::nullopt;
  }
  auto request = words;
  // Typed in the sysop's UTF-8; callers type CP437.
  request.push_back(cp437_of_utf8(*password).value_or(*password));
  return request;
}

ControlAnswer run_console_users(const ServerSettings& options, const NodeTable& table,
                                const std::vector<std::string>& words, const std::string& asked_by,
                                const std::function<bool(int node)>& hang_up) {
  if (options.users_store.empty()) return refused("this board has no accounts (start it with --users)\n");
  // Drops the leading command word, so words must not be empty.
  std::vector<std::string> command_words(words.begin() + 1, words.end());
  std::optional<std::string> password;
  if (needs_password(words)) {
    // At least the verb and the password must be left: {"add", NAME, PASSWORD} has three words,
    // and {"add"} alone is refused before its verb could be taken for the password.
    if (command_words.size() < 2) return refused("users: the sysop's side sent no password\n");
    password = command_words.back();
    command_words.pop_back();
  }
  const auto parsed = parse_users_command(command_words);
  if (!parsed.command) return refused(parsed.error + "\n");
  const auto& command = *parsed.command;
  if (command.verb == UsersVerb::Delete) {
    // Their call ends before the account does.
    for (const auto& entry : table.busy()) {
      // Names are compared by key, not by spelling, and entries with a machine set are passed
      // over.
      if (entry.machine.empty() && users::name_key(entry.user) == users::name_key(command.name)) {
        (void)hang_up(entry.node);
      }
    }
  }
  auto opened = users::open_user_store(options.users_store);
  if (!opened.store) return refused(opened.error + "\n");
  // Nobody is prompted on this side: the asker hands over the password taken from the request, or
  // nullopt for the other verbs.
  const PasswordAsker ask = [&](std::string_view) { return password; };
  const auto outcome = run_users_command(*opened.store, command, ask, std::time(nullptr));
  // Only a command that changed the store is logged, with its name, verb and asker but not the
  // password.
  if (outcome.changed) {
    write_log({.event = "users", .user = command.name, .by = asked_by, .command = verb_name(command.verb)});
  }
  return {outcome.status == 0, outcome.output};
}

namespace {

std::string logons_line() {
  const metrics::CounterBlock* counters = metrics::shared_block();
  if (counters == nullptr) return {};
  std::string line = "Log-ons:";
  // Stops one short of the end, leaving the last label of kLogonResults out of the line. The
  // counters are read one by one, so log-ons during the loop may show in some and not in others.
  for (std::size_t r = 0; r + 1 < std::size(metrics::kLogonResults); ++r) {
    line += (r == 0 ? " " : ", ") + std::to_string(counters->logons[r].load(std::memory_order_relaxed)) + " " +
            std::string(metrics::kLogonResults[r]);
  }
  return line + "\n";
}

}  // namespace

// Empty when the board has no accounts. Otherwise a store failure becomes a line of text instead
// of an exception, and a successful count is also passed on to the metrics.
std::string accounts_line(const ServerSettings& options) {
  if (options.users_store.empty()) return {};
  auto opened = users::open_user_store(options.users_store);
  if (!opened.store) return "Accounts: the store cannot be opened (" + opened.error + ")\n";
  try {
    const auto accounts = opened.store->count();
    metrics::set_accounts(accounts);
    return "Accounts: " + std::to_string(accounts) + "\n" + logons_line();
  } catch (const users::StoreError& e) {
    return std::string("Accounts: the store failed (") + e.what() + ")\n";
  }
}

}  // namespace pbhost
