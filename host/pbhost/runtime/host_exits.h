// How a PEX run ends from any depth: the host's api function throws one of
// these and the host catches it around the module's entry. A PEX must not
// catch them.
#pragma once

namespace pbhost {

struct PexExit {};
// The caller has gone (end of input, a hang-up signal, --max-time, a
// failed write, or the host hung up).
struct CarrierLost {};

}  // namespace pbhost
