#include "console/console.h"

#include <cstdio>
#include <string>

namespace console {

void Console::printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void Console::vprintf(const char* format, std::va_list args) {
  char buffer[1024];
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    write(std::string_view(buffer, static_cast<std::size_t>(length)));
  } else {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
    write(text);
  }
  va_end(again);
}

}  // namespace console
