#include "host/pbhost/caller/terminal/terminfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// Last: they define macros for many common names.
#include <curses.h>
#include <term.h>

namespace pbhost {

namespace {

constexpr std::size_t kMaxNameLength = 64;

// Names terminfo files can have; anything else (a caller's odd string, a
// path) is not looked up at all.
bool plausible_name(std::string_view type) {
  if (type.empty() || type.size() > kMaxNameLength || type.front() == '.') return false;
  return std::all_of(type.begin(), type.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == '_';
  });
}

bool capability_is(const char* capability, const char* expected) {
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && std::strcmp(value, expected) == 0;
}

}  // namespace

std::optional<bool> terminfo_line_editing(std::string_view type) {
  if (!plausible_name(type)) return std::nullopt;
  const std::string terminal(type);
  int error = 0;
  if (setupterm(terminal.c_str(), -1, &error) != OK) return std::nullopt;
  const bool editing = capability_is("ich", "\x1b[%p1%d@") && capability_is("dch", "\x1b[%p1%dP");
  del_curterm(cur_term);
  return editing;
}

}  // namespace pbhost
