#include "pex/marquee.h"

#include <cstring>

#include "host/api/pex_host.h"
#include "pex/host_buffer.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"

namespace pex {

void print_chars(const char* text, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count && text[i] != '\0'; ++i) host::putchar(static_cast<unsigned char>(text[i]));
}

signed char scroll_message(const char* message, std::int16_t left, std::int16_t row, std::int16_t right,
                           std::uint16_t delay) {
  if (right < left) right = left;
  const std::size_t length = std::strlen(message);
  const HostBuffer work(length + 2);
  if (work.get() == nullptr) return kNoMemoryKey;
  std::memcpy(work.get(), message, length);
  // The trailing space blanks the cell the text's last character leaves.
  std::memcpy(work.get() + length, " ", 2);
  // The band is one row of text: a tab, a form feed or an escape sequence
  // (cut at any column) would move the caller's cursor or leave debris.
  make_printable(work.get());

  signed char& lastKey = run().lastKey;
  std::int16_t column = right;
  const char* from = work.get();
  bool first_at_left = true;
  while (*from != '\0') {
    host::goto_xy(column, row);
    lastKey = static_cast<signed char>(host::poll_key());
    if (lastKey > 0) break;
    if (column == left) {
      if (first_at_left) {
        first_at_left = false;
      } else {
        ++from;
      }
    }
    print_chars(from, static_cast<std::uint16_t>(right - column + 1));
    host::pause_ms(delay);
    if (column > left) --column;
  }
  return lastKey;
}

}  // namespace pex
