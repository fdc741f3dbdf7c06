// glxidx's command line: "d:D:s:S:r:R:hHcCvV", either case the same.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "indexer/library_paths.h"

namespace indexer {

enum class Action { index, help, version, license };

struct Options {
  std::int16_t debug = 0;   // 0 off, 1 fast debug, 2 slow debug
  std::int16_t recNum = 0;  // -r: accepted and kept, nothing more
  LibraryPaths paths;
  Action action = Action::index;
};

// Options in the order given; -h, -v and -c end the scan at once. The
// scanner's complaints go to con. Without any argument nothing is scanned.
Options scan_options(console::Console& con, int argc, char** argv, LibraryPaths defaults);

}  // namespace indexer
