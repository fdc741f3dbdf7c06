#include "pex/run_settings.h"

namespace pex {

namespace {

RunState current;

}  // namespace

RunState& run() { return current; }

void begin_run() { current = RunState{}; }

}  // namespace pex
