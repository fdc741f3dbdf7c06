// A node's log-on when the board has accounts (--users): the store opened
// for this call alone (a node is a process of its own, and a store that
// was down at the last call may be back), the board's rules from the
// options, and the log's lines: each failure a logon-failed line, a store
// that fails a problem line with the detail.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/pbhost/caller/caller.h"
#include "host/pbhost/node/session.h"
#include "host/pbhost/server/accounts/ssh_accounts.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// table: the board's nodes, to find the account's caller on another one.
// ssh: an SSH caller's check; when it logged the caller on, no prompt.
// shown: the node the log-on screen names (the caller holds none yet).
// failed_once: told of each failed log-on, for the address's rate block.
// Every result is counted in the board's metrics.
[[nodiscard]] std::function<std::optional<LoggedOnCaller>(Caller&)> account_logon_of_node(
    const ServerSettings& options, const NodeTable& table, int node, std::string peer, const SshAccounts* ssh,
    std::function<int()> shown, std::function<void()> failed_once);

// The listener's check at start-up: the store opens and is of this build's
// schema (or an older one). Empty when it is; else one line naming the
// store and the reason.
[[nodiscard]] std::string check_user_store(const std::string& where);

// The accounts in the store, into the board's metrics; a store that fails
// leaves them uncounted (its detail is the log-on's and who's to tell).
void count_accounts(const std::string& where);

}  // namespace pbhost
