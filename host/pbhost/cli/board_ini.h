// The [BOARD] section of glidran.ini: what the node server's sysop may
// change while callers are on. The listener is its one reader; each new
// call gets the settings of the last good read.
//
//   [BOARD]
//   NAME=The Harbour BBS
//   WELCOME=welcome.ans          ; ANSI screen before the name prompt (beside the INI when relative)
//   SCROLLER=-f 14 -y 5 -d 60    ; the scroller's options at the menu
//   SYSOP=Ann Smith, Bob
//   SYSOP_LEVEL=255              ; accounts at this level or above are sysops
//   NEW_USERS=yes                ; an unknown name may sign up (with --users)
//   TITLE_COLOUR=0x1F            ; also TEXT_, KEY_, PROMPT_, STATUS_COLOUR
//   IDLE_MINUTES=10
//   MAX_PER_ADDRESS=3
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/pbhost/node/board_look.h"
#include "host/pbhost/server/server_settings.h"
#include "host/pbhost/server/service/call_settings.h"

namespace pbhost {

inline constexpr std::size_t kMaxBoardNameLength = 40;  // the header's room beside "Node N of M"
inline constexpr std::size_t kMaxBoardIniSize = 64 * 1024;

// A key of the limits: its range, and the option of every new call it sets.
struct LimitKey {
  std::string_view key;
  int lo;
  int hi;
  void (*apply)(ServerSettings&, int);
};

struct BoardSection {
  BoardLook look;
  std::vector<std::string> scroller_args;               // after the command line's, so they win
  std::optional<std::vector<std::string>> sysops;       // when the file gives SYSOP=
  std::optional<bool> new_users;                        // NEW_USERS=yes|no: unknown names may sign up
  std::vector<std::pair<const LimitKey*, int>> limits;  // those the file gives
  std::vector<std::string> unknown_keys;                // of the section, as written: a typo the sysop is warned of
};

struct BoardIniResult {
  std::optional<BoardSection> settings;
  std::string error;  // for the sysop's log: why the file is not taken
};

// Reads path (a regular file; the sysop's own, so a link is followed).
// Keys that are absent keep the command line's values; a value that is
// wrong makes the whole file wrong; a key the section does not have is
// named in unknown_keys and otherwise ignored.
BoardIniResult read_board_ini(const std::string& path);
// The same for the file's text; path names it in messages, and a relative
// WELCOME is taken from its folder.
BoardIniResult parse_board_ini(std::string_view text, const std::string& path);

// The options of each new call of a node server started with base.
[[nodiscard]] ServerSettings with_board(const ServerSettings& base, const BoardSection& board);
// The node server's reader of base.board_ini (see CallSettings).
[[nodiscard]] SettingsRead read_board_settings(const ServerSettings& base);

}  // namespace pbhost
