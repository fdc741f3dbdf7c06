// How a session ended, as the sysop's log, the node's exit status and the
// metrics say it. Here, below every floor that reports it.
#pragma once

#include <string_view>

namespace pbhost {

// TimeUp: a door's caller whose minutes ran out. NoCall: the connection
// never became a caller (a failed handshake, a request for the web page).
// LogonTimeout: no name given by the log-on deadline.
// LogonRefused: wrong passwords, a locked account, or the user store down.
// Failed: the session could not run (the PEX, the trace or screen file).
enum class SessionEnd {
  Quit,
  CallerDropped,
  Idle,
  HangUpRequest,
  Shutdown,
  TimeUp,
  Failed,
  NoCall,
  LogonTimeout,
  LogonRefused
};
inline constexpr int kSessionEnds = static_cast<int>(SessionEnd::LogonRefused) + 1;

// The log's word for it: "quit", "dropped", "hangup-request"...
[[nodiscard]] std::string_view session_end_word(SessionEnd end);

}  // namespace pbhost
