#include "indexer/library_paths.h"

#include <cstring>

namespace indexer {

LibraryPaths default_library_paths(const char* program_path) {
#ifdef GLIDRAN_DEFAULT_LIBRARY
  // An installed glxidx indexes the library the package set up.
  (void)program_path;
  return library_paths_from(GLIDRAN_DEFAULT_LIBRARY);
#else
  LibraryPaths paths;
  const char* dir = glidran::basedir(program_path);
  // The current folder, in the separator the sysop's messages use.
  if (dir != nullptr && std::strcmp(dir, ".\\") == 0) dir = "./";
  if (dir == nullptr || !glidran::join_path(paths.idxPath, dir, "glidran.glx") ||
      !glidran::join_path(paths.datPath, dir, "glidran.gld")) {
    paths.problem =
        "The program's directory is too long for the default files glidran.glx and glidran.gld "
        "(79 characters at most); name them with -s.";
  }
  return paths;
#endif
}

LibraryPaths library_paths_from(const char* path) {
  LibraryPaths paths;
  if (!glidran::chext_path(paths.idxPath, path, ".glx") || !glidran::chext_path(paths.datPath, path, ".gld")) {
    paths.problem = "The path given with -s is too long: with its extension it must fit in 79 characters.";
  }
  return paths;
}

}  // namespace indexer
