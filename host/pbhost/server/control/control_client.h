// The sysop's side of the console: pbhost --control PATH COMMAND [ARG...]
// sends one command to the node server and shows its answer.
#pragma once

#include <string>
#include <vector>

namespace pbhost {

// The exit status: 0 when the command was done, 1 when it was refused or
// the server could not be reached, 2 for a command that cannot be sent.
int run_control_command(const std::string& socket_path, const std::vector<std::string>& words);

}  // namespace pbhost
