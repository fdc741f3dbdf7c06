#include "pex/fatal_error.h"

#include <cstdarg>

#include "host/api/pex_host.h"

namespace pex {

void fatal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  host::vprintf(format, args);
  va_end(args);
  host::pex_exit();
}

}  // namespace pex
