/*
 * Points descriptor 2 at an unnamed temporary file while the function runs; both share one file
 * offset, hence the rewind before reading.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>

namespace pbhost {

std::string stderr_of(const std::function<void()>& said) {
  std::FILE* file = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  said();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

}  // namespace pbhost
