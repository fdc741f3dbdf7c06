#include "pex/delete_files.h"

#include "common/path_helpers.h"
#include "host/api/pex_host.h"

namespace pex {

namespace {

constexpr int kReadOnly = 0x01;
constexpr int kDirectory = 0x10;
constexpr int kLink = 0x40;
// Read-only, hidden, system, directory and archive entries.
constexpr int kFindAll = 0x37;

}  // namespace

int delete_file(const char* path) {
  const int attrib = host::get_attrib(path);
  if (attrib >= 0) host::set_attrib(path, attrib & ~kReadOnly);
  return host::unlink(path);
}

void remove_link(const char* path) {
  const int attrib = host::get_attrib(path);
  if (attrib >= 0 && (attrib & kLink) != 0) host::unlink(path);
}

int delete_files(const char* pattern) {
  const char* found_dir = glidran::basedir(pattern);
  if (found_dir == nullptr) return -1;  // longer than any path we build
  char dir[glidran::kPathBufSize];
  if (!glidran::copy_path(dir, found_dir)) return -1;

  host::FindData found{};
  for (int more = host::findfirst(pattern, &found, kFindAll); more == 0; more = host::findnext(&found)) {
    if (found.name[0] == '.' || (found.attrib & kDirectory) != 0) continue;
    char path[glidran::kPathBufSize];
    if (!glidran::join_path(path, dir, found.name) || delete_file(path) != 0) return -1;
  }
  return 0;
}

}  // namespace pex
