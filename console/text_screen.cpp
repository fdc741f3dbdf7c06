#include "console/text_screen.h"

namespace console {
namespace {

constexpr std::uint8_t kBel = 0x07;

constexpr bool is_control(std::uint8_t ch) { return ch == '\r' || ch == '\n' || ch == kBel; }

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
  // Runs of characters go into the row in one go: a program may rewrite a
  // status line for every line of a file it reads.
  while (!text.empty()) {
    const auto room = static_cast<std::size_t>(right_ - left_ + 2 - col_);
    std::size_t run = 0;
    while (run < text.size() && run < room && !is_control(static_cast<std::uint8_t>(text[run]))) ++run;
    if (run == 0) {
      put(static_cast<std::uint8_t>(text.front()));
      run = 1;
    } else {
      put_run(text.substr(0, run));
    }
    text.remove_prefix(run);
  }
}

void TextScreen::put_char(std::uint8_t ch) { put(ch); }

void TextScreen::put(std::uint8_t ch) {
  switch (ch) {
    case '\r': col_ = 1; return;
    case '\n': newline(); return;
    case kBel: return;
    default: break;
  }
  grid_.at(left_ + col_ - 1, top_ + row_ - 1) = term::Cell{ch, attr_};
  if (++col_ > right_ - left_ + 1) {
    col_ = 1;
    newline();
  }
}

void TextScreen::put_run(std::string_view chars) {
  const int row = top_ + row_ - 1;
  const std::uint8_t attr = attr_;
  int col = left_ + col_ - 1;
  for (char c : chars) grid_.at(col++, row) = term::Cell{static_cast<std::uint8_t>(c), attr};
  col_ += static_cast<int>(chars.size());
  if (col_ > right_ - left_ + 1) {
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
