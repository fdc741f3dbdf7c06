// What the board tells its own terminal page beside the terminal's bytes:
// a text message on a WebSocket whose bytes ride in binary messages.
// Nothing the caller's terminal is sent (a message from another node
// included) can make one, and a telnet or SSH caller sees nothing of it.
// The page asks for them with "signals=on" in the query of the WebSocket's
// URL ("/?signals=on"); other browser terminals, which may show any text
// message as bytes, get none.
//
// The one signal so far: {"plain":true} when the call turns plain mode on,
// {"plain":false} when it turns it off.
#pragma once

#include <string>
#include <string_view>

#include "host/pbhost/caller/websocket/subprotocol.h"

namespace pbhost::websocket {

// target is the request's, as in "/?mode=plain&signals=on".
[[nodiscard]] bool asks_page_signals(std::string_view target);
// Whether a socket of this subprotocol keeps signals apart from bytes:
// only where the bytes go in binary messages.
[[nodiscard]] bool carries_page_signals(Subprotocol protocol);
// The text of the message that says the call's plain mode is now on.
[[nodiscard]] std::string plain_mode_signal(bool on);

}  // namespace pbhost::websocket
