// The one table of pbhost's options. Each row: the option's name, the value
// it takes (as --help shows it; empty: a switch), the mode it belongs to,
// how its value is read into HostOptions, and its lines of --help. The
// parser (options.cpp), --help, the mode checks and the test that compares
// it with man/pbhost.1 all read this table; an option is added here only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/pbhost/cli/options.h"

namespace pbhost {

enum class OptionMode {
  Any,           // either mode
  SingleCaller,  // the one caller on this terminal, or the test mode's run: refused by the node server
  Server,        // the node server's; a single caller does without it
  ServerOnly,    // the node server's; refused for a single caller
  Action,        // does its job instead of a run (--help, --version, --make-ssh-host-key)
};

enum class HelpSection { Host, NodeServer, Defences, TestMode };

// What the options read so far leave to check once all are read.
struct OptionState {
  HostOptions& options;
  std::string& error;
  bool ranged = false;  // --nodes FIRST-LAST
  std::optional<std::int16_t> board_nodes;
};

// Reads the value (empty for a switch); false with state.error set when it is bad.
using OptionParse = bool (*)(OptionState& state, std::string_view value);

struct OptionSpec {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // its placeholder in --help; empty: takes no value
  OptionMode mode;
  OptionParse parse;  // null for an action, or a line of --help alone
  HelpSection section;
  // Its --help text; further lines start with '\n' and are indented there.
  std::string_view help;
  std::string_view label = {};  // the left column, when not "--name VALUE"
  bool help_only = false;       // a second line of --help for an option above it
};

// Every row, in the order of --help.
[[nodiscard]] std::span<const OptionSpec> option_table();
// The row of the option called name; null for an unknown option.
[[nodiscard]] const OptionSpec* find_option(std::string_view name);

}  // namespace pbhost
