#include "pex/plain_mode.h"

#include <cctype>
#include <cstring>

#include "host/api/pex_host.h"
#include "pex/run_settings.h"

namespace pex {

namespace {

// Column 80 is left free: the terminal would wrap there of its own.
constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kMaxPlainText = 512;

bool same_word(const char* value, const char* word) {
  for (; *value != '\0' && *word != '\0'; ++value, ++word) {
    if (std::tolower(static_cast<unsigned char>(*value)) != *word) return false;
  }
  return *value == '\0' && *word == '\0';
}

}  // namespace

bool ini_switch_on(const char* value) {
  return same_word(value, "yes") || same_word(value, "on") || same_word(value, "true") || same_word(value, "1");
}

void print_plain_lines(const char* text) {
  char line[kLineWidth + 1];
  std::size_t length = std::strlen(text);
  if (length > kMaxPlainText) length = kMaxPlainText;
  // The message's line end became a space: a screen reader need not hear it.
  while (length > 0 && text[length - 1] == ' ') --length;
  std::size_t from = 0;
  while (from < length && text[from] == ' ') ++from;
  bool first = true;
  while (from < length) {
    std::size_t take = length - from;
    if (take > kLineWidth) {
      take = kLineWidth;
      // Break at the last space that fits; a word longer than a line is cut.
      std::size_t space = take;
      while (space > 0 && text[from + space] != ' ') --space;
      if (space > 0) take = space;
    }
    for (std::size_t i = 0; i < take; ++i) {
      const auto ch = static_cast<unsigned char>(text[from + i]);
      line[i] = ch < 0x20 || ch == 0x7F ? '.' : static_cast<char>(ch);
    }
    line[take] = '\0';
    host::printf(first ? "%s" : "\n%s", line);
    first = false;
    from += take;
    while (from < length && text[from] == ' ') ++from;
  }
}

signed char plain_pass(const char* message, bool first, std::int16_t row, std::int16_t width, std::uint16_t delay) {
  if (first) {
    host::goto_xy(1, row);
    print_plain_lines(message);
  }
  // As many polls as a pass through the band: events are looked for as often as with the marquee.
  const std::size_t steps = std::strlen(message) + static_cast<std::size_t>(width > 0 ? width : 0) + 1;
  for (std::size_t step = 0; step < steps; ++step) {
    run().lastKey = static_cast<signed char>(host::poll_key());
    if (run().lastKey > 0) break;
    host::pause_ms(delay);
  }
  return run().lastKey;
}

}  // namespace pex
