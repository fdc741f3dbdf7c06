#include "indexer/library_paths.h"

namespace indexer {

LibraryPaths default_library_paths(const char* program_path) {
  LibraryPaths paths;
  const char* dir = glidran::basedir(program_path);
  if (dir == nullptr || !glidran::join_path(paths.idxPath, dir, "glidran.glx") ||
      !glidran::join_path(paths.datPath, dir, "glidran.gld")) {
    paths.problem =
        "The program's directory is too long for the default files glidran.glx and glidran.gld "
        "(79 characters at most); name them with -s.";
  }
  return paths;
}

LibraryPaths library_paths_from(const char* path) {
  LibraryPaths paths;
  if (!glidran::chext_path(paths.idxPath, path, ".glx") || !glidran::chext_path(paths.datPath, path, ".gld")) {
    paths.problem = "The path given with -s is too long: with its extension it must fit in 79 characters.";
  }
  return paths;
}

}  // namespace indexer
