// The log-on prompt of a node: the caller says who they are, and that name
// is the one the other nodes see.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/pbhost/caller/caller.h"
#include "host/pbhost/node/board_look.h"

namespace pbhost {

inline constexpr std::size_t kMaxLogonNameLength = 35;

// Spaces at both ends taken off.
std::string trimmed_name(std::string_view typed);

// Said under the title of a board that takes every name as it is typed.
inline constexpr const char* kNoAccountsNote = "This board has no accounts: names are taken as typed.";

// Asks until the caller gives a name of 1 to 35 printable CP437 characters
// (may throw CarrierLost), below the board's welcome screen when it has one
// and the note when there is one.
std::string ask_logon_name(Caller& caller, int node, int node_count, const BoardLook& board = {},
                           std::string_view note = {});

}  // namespace pbhost
