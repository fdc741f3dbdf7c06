// A network folder's ESTALE, on demand: openat, open or opendir of a name
// whose last part starts "estale-N-" fails with ESTALE N times (counted
// across all three), then opens as usual. Loaded with LD_PRELOAD by the
// test that needs it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

using OpenatFn = int (*)(int, const char*, int, ...);
using OpenFn = int (*)(const char*, int, ...);
using OpendirFn = DIR* (*)(const char*);

namespace {

constexpr int kNames = 64;
char g_names[kNames][128];
int g_failed[kNames];

int* failures_of(const char* name) {
  for (int n = 0; n < kNames; ++n) {
    if (g_names[n][0] == '\0') {
      strncpy(g_names[n], name, sizeof g_names[n] - 1);
      return &g_failed[n];
    }
    if (strcmp(g_names[n], name) == 0) return &g_failed[n];
  }
  return nullptr;
}

// True when this open of path is to fail with ESTALE.
bool stale_now(const char* path) {
  const char* base = strrchr(path, '/');
  base = base && base[1] != '\0' ? base + 1 : path;
  if (strncmp(base, "estale-", 7) != 0) return false;
  const int times = atoi(base + 7);
  int* failed = failures_of(path);
  if (!failed || *failed >= times) return false;
  ++*failed;
  errno = ESTALE;
  return true;
}

mode_t mode_of(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  static OpenFn real;
  if (!real) real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (stale_now(path)) return -1;
  return real(path, flags, mode);
}

extern "C" DIR* opendir(const char* path) {
  static OpendirFn real;
  if (!real) real = reinterpret_cast<OpendirFn>(dlsym(RTLD_NEXT, "opendir"));
  if (stale_now(path)) return nullptr;
  return real(path);
}

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  static OpenatFn real;
  if (!real) real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (stale_now(path)) return -1;
  return real(dir_fd, path, flags, mode);
}
