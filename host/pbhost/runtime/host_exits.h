// How a PEX run ends from any depth: the host's api function throws one of
// these and the host catches it around the module's entry. A PEX must not
// catch them.
#pragma once

#include "host/pbhost/caller/carrier_lost.h"

namespace pbhost {

struct PexExit {};

}  // namespace pbhost
