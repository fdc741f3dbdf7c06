// The sysop's users commands through the console (pbhost --control PATH
// users ...), carried out by the listener on the board's store. The sysop's
// side asks for a new password on its own terminal and sends it as the
// request's last word (the console's socket is the sysop group's only, and
// the log names the command alone); the listener never waits on the sysop.
// A delete of an account whose caller is on ends that call first.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/control/control_protocol.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// The sysop's side: words as typed, with the password added when the
// command needs one; none when it was not given (error says why).
[[nodiscard]] std::optional<std::vector<std::string>> console_users_request(const std::vector<std::string>& words,
                                                                            std::string& error);

// The listener's side. words[0] is "users". hang_up ends a node's call.
[[nodiscard]] ControlAnswer run_console_users(const ServerSettings& options, const NodeTable& table,
                                              const std::vector<std::string>& words, const std::string& asked_by,
                                              const std::function<bool(int node)>& hang_up);

// "Accounts: N" and the log-ons by result for who, when the board has a
// store; empty otherwise. The count is the metrics' accounts from then on.
[[nodiscard]] std::string accounts_line(const ServerSettings& options);

}  // namespace pbhost
