// The console's screen logic on a cell grid, with no terminal behind it:
// window, cursor, attribute and the text operations. Key operations report
// no key and pauses return at once.
//
// Writing the window's last column moves the cursor to the next line at
// once (scrolling at the bottom), as conio does; BEL is ignored and other
// control bytes are shown as their CP437 glyphs.
#pragma once

#include "console/console.h"
#include "term/cell_grid.h"

namespace console {

class TextScreen : public Console {
 public:
  TextScreen();
  void clear_screen() override;
  void set_window(int left, int top, int right, int bottom) override;
  void goto_xy(int col, int row) override;
  void set_attr(std::uint8_t attr) override;
  void write(std::string_view text) override;
  void clear_eol() override;
  void delete_line() override;
  void put_char(std::uint8_t ch) override;
  bool key_waiting() override { return false; }
  int read_key() override { return 0; }
  void pause_ms(unsigned) override {}

  const term::CellGrid& grid() const { return grid_; }
  term::Cursor cursor() const;  // in screen coordinates
  std::uint8_t attr() const { return attr_; }

 protected:
  // Called just before clear_screen() wipes the grid (log output hooks in here).
  virtual void before_clear() {}

 private:
  void put(std::uint8_t ch);
  // Characters without controls, at most up to the window's right edge.
  void put_run(std::string_view chars);
  void newline();
  term::CellGrid grid_;
  int left_ = 1, top_ = 1, right_ = term::kCols, bottom_ = term::kRows;
  int col_ = 1, row_ = 1;  // window-relative
  std::uint8_t attr_ = term::kDefaultAttr;
};

}  // namespace console
