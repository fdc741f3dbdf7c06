// The indexer's text console: an 80x25 screen with an output window, a
// cursor, an attribute, and a keyboard. Programs are written against this
// interface; TerminalConsole puts it on a real terminal or a log, and tests
// use TextScreen directly.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace console {

class Console {
 public:
  virtual ~Console() = default;

  virtual void clear_screen() = 0;  // whole window blank in the current attribute, cursor (1,1)
  virtual void set_window(int left, int top, int right, int bottom) = 0;  // screen coordinates, inclusive
  virtual void goto_xy(int col, int row) = 0;                             // relative to the window, 1-based
  virtual void set_attr(std::uint8_t attr) = 0;
  // Text at the cursor in the current attribute. "\r": first column of the
  // window; "\n": one line down (the window scrolls at its bottom); a
  // character past the right edge wraps to the next line.
  virtual void write(std::string_view text) = 0;
  virtual void clear_eol() = 0;                // cursor to the window's right edge
  virtual void delete_line() = 0;              // window line at the cursor; lines below move up
  virtual void put_char(std::uint8_t ch) = 0;  // one character at the cursor, cursor moves on
  virtual bool key_waiting() = 0;
  virtual int read_key() = 0;  // waits; no echo
  virtual void pause_ms(unsigned ms) = 0;
  // Whether the screen is seen while it changes (a terminal) or only as it
  // ends up (a log): what only changes on the way may then be drawn once.
  virtual bool shows_progress() const { return true; }

  // Formatted output through write().
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprintf(const char* format, std::va_list args);
};

}  // namespace console
