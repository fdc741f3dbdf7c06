// glxidx's command line: "d:D:s:S:r:R:hHcCvV", either case the same.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "indexer/library_paths.h"

namespace indexer {

enum class Action { Index, Help, Version, License };

struct Options {
  std::int16_t debug = 0;   // 0 off, 1 fast debug, 2 slow debug
  std::int16_t recNum = 0;  // -r: accepted and kept, nothing more
  LibraryPaths paths;
  Action action = Action::Index;
};

// Options in the order given; -h, -v and -c end the scan at once. The
// scanner's complaints go to con. Without any argument nothing is scanned.
Options scan_options(console::Console& con, int argc, char** argv, LibraryPaths defaults);

// The GNU information options, --help and --version, as a whole argument
// where the scan above would read an option; the first one wins, unless
// -h, -v or -c ends the scan before it. They are answered on standard
// output before the screen is taken over.
enum class LongOption { None, Help, Version };
LongOption find_long_option(int argc, char** argv);

}  // namespace indexer
