// A network folder's ESTALE, on demand: openat of a name whose last part
// starts "estale-N-" fails with ESTALE N times, then opens as usual. Loaded
// with LD_PRELOAD by the test that needs it.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

using openat_fn = int (*)(int, const char*, int, ...);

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

}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  static openat_fn real;
  if (!real) real = reinterpret_cast<openat_fn>(dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const char* base = strrchr(path, '/');
  base = base && base[1] != '\0' ? base + 1 : path;
  if (strncmp(base, "estale-", 7) == 0) {
    const int times = atoi(base + 7);
    int* failed = failures_of(path);
    if (failed && *failed < times) {
      ++*failed;
      errno = ESTALE;
      return -1;
    }
  }
  return real(dir_fd, path, flags, mode);
}
