// pbhost's command line: the options of the table (option_table.h) read
// into HostOptions, the aggregate of each floor's settings, then the PEX
// and its own arguments. Nothing else reads argv; a command line it
// refuses gets one line saying why, before anything is drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// Everything the command line sets: the node server's settings (and, in
// them, a node's), and the sysop's side of the console.
struct HostOptions : ServerSettings {
  // Without a listening option pbhost is the sysop's side, sending this
  // to the console at control_path.
  std::vector<std::string> control_command;
  // With users_store and no listening option, pbhost runs this command
  // (from its word "users" on) on the store and ends.
  std::vector<std::string> users_command;
  bool check_config = false;  // --check-config: check what a server would start with, serve nobody

  [[nodiscard]] bool sends_control_command() const { return !control_path.empty() && !serves_nodes(); }
  [[nodiscard]] bool runs_users_command() const {
    return !users_store.empty() && !serves_nodes() && !users_command.empty();
  }
};

struct ParsedCommandLine {
  std::optional<HostOptions> options;  // none: help or version asked for, or an error
  bool help = false;
  bool version = false;
  std::string make_ssh_host_key;      // --make-ssh-host-key PATH: that is all to do
  std::string error;                  // a one-line message for the person, when not empty
  std::vector<std::string> warnings;  // one line each, for standard error; the run goes on
};

// Reads the options of the table (option_table.h), then the PEX and its arguments.
[[nodiscard]] ParsedCommandLine parse_command_line(int argc, char** argv);
// --help, made from the table.
[[nodiscard]] const char* help_text();

}  // namespace pbhost
