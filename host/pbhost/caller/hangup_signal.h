// Hang-up and termination signals end the caller's session in order
// (files closed, log-off announced, terminal restored) instead of killing
// the host.
#pragma once

namespace pbhost {

void catch_hangup_signals();
bool hangup_signalled();
// The signal that ended the session, 0 while none has come.
int hangup_signal_number();

}  // namespace pbhost
