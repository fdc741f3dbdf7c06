#include "pex/string_edit.h"

#include <cstring>

#include "common/path_helpers.h"
#include "ini/white_space.h"

namespace pex {

char* strins(char* s, const char* ins, std::size_t pos) {
  const std::size_t n = std::strlen(ins);
  std::memmove(s + pos + n, s + pos, std::strlen(s + pos) + 1);
  std::memcpy(s + pos, ins, n);
  return s;
}

char* strrepl(char* s, const char* find, const char* repl) {
  const std::size_t find_len = std::strlen(find);
  const std::size_t repl_len = std::strlen(repl);
  char* at = s;
  while ((at = std::strstr(at, find)) != nullptr) {
    glidran::strdel(at, 0, static_cast<std::uint16_t>(find_len));
    strins(at, repl, 0);
    at += repl_len;
  }
  return s;
}

char* strrtrim(char* s) {
  if (*s == '\0') return s;
  char* p = s + std::strlen(s) - 1;
  while (p > s && ini::is_white_space(static_cast<unsigned char>(*p))) --p;
  p[1] = '\0';
  return s;
}

char* make_printable(char* s) {
  for (char* p = s; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) *p = '.';
  }
  return s;
}

}  // namespace pex
