// pbhost's command line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "term/charset.h"

namespace pbhost {

// One --keys option: bytes that reach the keyboard ring at a clock time.
struct ScriptedKeys {
  std::int64_t at_ms = 0;
  std::string bytes;
};

struct HostOptions {
  std::int16_t node = 1;
  std::int16_t nodes = 1;
  std::string host_dir;  // always ends in '/'
  std::vector<std::pair<char, std::string>> drives;
  std::optional<term::Charset> charset;  // none: from the locale
  bool line_editing = true;               // the caller's terminal has ICH/DCH
  bool menu = false;
  std::string user;
  std::map<int, std::string> peers;  // node number -> its host directory
  std::string event_dir = "g:\\";
  std::string door32_path;  // run as a door: the caller's line and name from this drop file
  // A door's caller goes back to their BBS at this clock time (from the drop file).
  std::optional<std::int64_t> time_limit_ms;

  std::vector<ScriptedKeys> keys;
  bool virtual_clock = false;
  std::optional<std::int64_t> max_time_ms;
  std::string trace_path;
  std::string screen_path;

  std::string pex_path;
  std::vector<std::string> pex_args;
};

struct ParsedCommandLine {
  std::optional<HostOptions> options;  // none: help or version asked for, or an error
  bool help = false;
  bool version = false;
  std::string error;  // a one-line message for the person, when not empty
};

ParsedCommandLine parse_command_line(int argc, char** argv);
const char* help_text();

}  // namespace pbhost
