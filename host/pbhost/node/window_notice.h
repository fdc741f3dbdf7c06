// A caller whose window is smaller than the 80x25 screen is told so once,
// before the menu, and may go on anyway.
#pragma once

#include "host/pbhost/caller/caller.h"
#include "host/pbhost/caller/connection.h"

namespace pbhost {

// Waits for a key when it shows the notice (may throw CarrierLost).
void notice_small_window(Caller& caller, const Connection& connection);

}  // namespace pbhost
