// The node server started as root, for a port below 1024 without systemd:
// once its sockets are bound it becomes the account --user names, with
// that account's groups, for good.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace pbhost {

struct Account {
  uid_t uid;
  gid_t gid;
};
// nullopt, with why, when there is no such account.
std::optional<Account> find_account(const std::string& name, std::string& why);

// Empty once the process runs as name (user, group and supplementary
// groups), else why not. Root cannot be got back afterwards.
std::string become_account(const std::string& name);

}  // namespace pbhost
