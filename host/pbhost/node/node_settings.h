// What one node's call runs with: the node's place on the board, its
// folders, the caller's terminal, the limits of the call and the PEX to
// run at the menu. The command line and the [BOARD] reader fill it; the
// session, the menu and the door only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/pbhost/caller/keys/key_script.h"
#include "host/pbhost/node/board_look.h"
#include "term/charset.h"

namespace pbhost {

inline constexpr int kDefaultIdleMinutes = 10;

struct NodeSettings {
  std::int16_t node = 1;
  std::int16_t nodes = 1;
  bool nodes_given = false;  // a door announces only to the nodes given
  std::string host_dir;      // always ends in '/'; "%d" stands for the node number
  std::vector<std::pair<char, std::string>> drives;
  std::optional<term::Charset> charset;  // none: from the locale
  bool line_editing = true;              // the caller's terminal has ICH/DCH
  bool menu = false;
  std::string user;
  std::map<int, std::string> peers;  // node number -> its host directory
  std::string event_dir = "g:\\";
  std::string door32_path;  // run as a door: the caller's line and name from this drop file
  // A door's log-on and log-off notices go to nodes 1 to this only: the BBS's.
  std::optional<int> announced_nodes;
  // A door's caller goes back to their BBS at this clock time (from the drop file).
  std::optional<std::int64_t> time_limit_ms;

  std::vector<ScriptedKeys> keys;
  bool virtual_clock = false;
  std::optional<std::int64_t> max_time_ms;
  std::string trace_path;
  std::string screen_path;

  std::optional<int> idle_minutes;  // none: 10 for the node server, never for a single caller; 0: never
  std::size_t max_backlog = 64 * 1024;
  BoardLook board;
  // Callers by these names may hang up other nodes from the menu (any case):
  // --sysop, and SYSOP= of [BOARD].
  std::vector<std::string> sysops;
  int logon_seconds = 60;  // to give a name at the prompt (0: no deadline)
  int key_rate = 100;      // keys a caller may send a second (0: no bound)

  std::string pex_path;
  std::vector<std::string> pex_args;
};

// The host directory of a node: every "%d" of the pattern is its number.
[[nodiscard]] std::string node_host_dir(std::string_view pattern, int node);

// The settings of node node of a board with these settings: its number,
// and every other node's host directory as its peers.
[[nodiscard]] NodeSettings settings_on_node(const NodeSettings& board, int node);

}  // namespace pbhost
