// Hang-up and termination signals end the caller's session in order
// (files closed, log-off announced, terminal restored) instead of killing
// the host.
#pragma once

namespace pbhost {

void catch_hangup_signals();
bool hangup_signalled();

}  // namespace pbhost
