// One run of glxidx from its command line to its exit status, on any console.
#pragma once

#include "console/console.h"

namespace indexer {

// argv as main gets it (argv[0] is the program's own path, and may be
// lower-cased by the option scanner). Returns the exit status.
int run(console::Console& con, int argc, char** argv);

}  // namespace indexer
