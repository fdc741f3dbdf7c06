// Where the index and data files are: beside the program by default, or
// the path of option -s with the two extensions. A path that does not fit
// its 80-byte buffer is refused, never cut.
#pragma once

#include <string>

#include "common/path_helpers.h"

namespace indexer {

struct LibraryPaths {
  char idxPath[glidran::kPathBufSize] = "";
  char datPath[glidran::kPathBufSize] = "";
  // Why the paths cannot be used; empty when they can. Reported only when
  // the paths are about to be opened, so that a later -s can replace them.
  std::string problem;
};

// glidran.glx and glidran.gld in the directory of the program's own path
// (./ when it has none); in a build for a package, its library.
LibraryPaths default_library_paths(const char* program_path);

// path with ".glx" and ".gld" as extensions, used as given.
LibraryPaths library_paths_from(const char* path);

}  // namespace indexer
