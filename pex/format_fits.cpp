#include "pex/format_fits.h"

#include <cstdarg>
#include <cstdio>

namespace pex {

bool format_fits(char* dest, std::size_t size, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(dest, size, format, args);
  va_end(args);
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace pex
