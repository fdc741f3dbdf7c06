#include "console/text_screen.h"

namespace console {
namespace {

constexpr std::uint8_t kBel = 0x07;

}  // namespace

TextScreen::TextScreen() = default;

void TextScreen::clear_screen() {
  before_clear();
  for (int row = top_; row <= bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) grid_.at(col, row) = term::Cell{' ', attr_};
  }
  col_ = row_ = 1;
}

void TextScreen::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > term::kCols || bottom > term::kRows || left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  col_ = row_ = 1;
}

void TextScreen::goto_xy(int col, int row) {
  if (col < 1 || row < 1 || col > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  col_ = col;
  row_ = row;
}

void TextScreen::set_attr(std::uint8_t attr) { attr_ = attr; }

void TextScreen::write(std::string_view text) {
  for (char c : text) put(static_cast<std::uint8_t>(c));
}

void TextScreen::put_char(std::uint8_t ch) { put(ch); }

void TextScreen::put(std::uint8_t ch) {
  switch (ch) {
    case '\r':
      col_ = 1;
      return;
    case '\n':
      newline();
      return;
    case kBel:
      return;
    default:
      break;
  }
  grid_.at(left_ + col_ - 1, top_ + row_ - 1) = term::Cell{ch, attr_};
  if (++col_ > right_ - left_ + 1) {
    col_ = 1;
    newline();
  }
}

void TextScreen::newline() {
  if (row_ < bottom_ - top_ + 1) {
    ++row_;
  } else {
    grid_.scroll_up(left_, top_, right_, bottom_, attr_);
  }
}

void TextScreen::clear_eol() {
  const int row = top_ + row_ - 1;
  for (int col = left_ + col_ - 1; col <= right_; ++col) grid_.at(col, row) = term::Cell{' ', attr_};
}

void TextScreen::delete_line() { grid_.scroll_up(left_, top_ + row_ - 1, right_, bottom_, attr_); }

term::Cursor TextScreen::cursor() const { return term::Cursor{left_ + col_ - 1, top_ + row_ - 1, true}; }

}  // namespace console
