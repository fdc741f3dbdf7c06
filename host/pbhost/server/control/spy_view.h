// The sysop's terminal while watching a node: read-only, the node's screen
// drawn as this terminal needs it, until a key is pressed or the call ends.
// The terminal is in raw mode only meanwhile, and restored on every way out
// (a signal included).
#pragma once

#include <string>

#include "term/charset.h"

namespace pbhost {

// fd: the console's connection, after the spy line (whose charset says what
// the node sends); already_read: bytes of the screen that came with it.
// The exit status.
int watch_node(int fd, term::Charset node_charset, const std::string& already_read, const std::string& node);

}  // namespace pbhost
