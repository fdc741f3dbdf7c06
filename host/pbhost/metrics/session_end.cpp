/*
 * Maps each way a session can end to a fixed word, through a switch that names every enumerator.
 */
#include "host/pbhost/metrics/session_end.h"

namespace pbhost {

std::string_view session_end_word(SessionEnd end) {
  switch (end) {
    case SessionEnd::Quit: return "quit";
    case SessionEnd::CallerDropped: return "dropped";
    case SessionEnd::Idle: return "idle";
    case SessionEnd::HangUpRequest: return "hangup-request";
    case SessionEnd::Shutdown: return "shutdown";
    case SessionEnd::TimeUp: return "time-up";
    case SessionEnd::Failed: return "failed";
    case SessionEnd::NoCall: return "no-call";
    case SessionEnd::LogonTimeout: return "logon-timeout";
    case SessionEnd::LogonRefused: return "logon-refused";
  }
  // Reached only by a number cast to SessionEnd that matches no enumerator; the word is then
  // empty.
  return "";
}

}  // namespace pbhost
