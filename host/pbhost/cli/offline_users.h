// pbhost --users PATH users ...: the sysop's account commands straight on
// the store, with no server running (set-up and recovery). Each change is
// a line of the sysop's log on standard error, naming the Unix account
// that made it.
#pragma once

#include <string>
#include <vector>

namespace pbhost {

// words: "users" and what follows it. The exit status: 0 done, 1 refused or failed, 2 a wrong command.
[[nodiscard]] int run_offline_users_command(const std::string& store, const std::vector<std::string>& words);

}  // namespace pbhost
