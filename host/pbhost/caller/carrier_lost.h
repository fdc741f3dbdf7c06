// How a call ends from any depth: whatever notices the caller has gone
// throws this, and the one who runs the call (the PEX's host, the menu)
// catches it around the whole run.
#pragma once

namespace pbhost {

// The caller has gone (end of input, a hang-up signal, --max-time, a
// failed write, or the host hung up).
struct CarrierLost {};

}  // namespace pbhost
