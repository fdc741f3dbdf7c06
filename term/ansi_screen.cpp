#include "term/ansi_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "term/cp437.h"

namespace term {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr int kMaxParams = 16;

int clamp_col(int col) { return std::clamp(col, 1, kCols); }
int clamp_row(int row) { return std::clamp(row, 1, kRows); }

}  // namespace

AnsiScreen::AnsiScreen(Charset input) : input_(input) { reset(); }

void AnsiScreen::reset() {
  grid_.clear();
  touched_rows_ = kEveryRow;
  cursor_ = Cursor{};
  saved_ = Cursor{};
  fg_ = 7;
  bg_ = 0;
  bold_ = blink_ = reverse_ = false;
  update_attr();
  pending_wrap_ = false;
  state_ = State::Ground;
  params_len_ = 0;
  utf8_.reset();
}

void AnsiScreen::save_row(int row, RowState& state) const {
  state.row_ = row;
  std::memcpy(state.cells_.data(), grid_.row(row).data(), sizeof state.cells_);
  state.cursor_ = cursor_;
  state.fg_ = fg_;
  state.bg_ = bg_;
  state.bold_ = bold_;
  state.blink_ = blink_;
  state.reverse_ = reverse_;
  state.attr_ = attr_;
  state.pending_wrap_ = pending_wrap_;
}

void AnsiScreen::restore_row(const RowState& state) {
  std::memcpy(grid_.row(state.row_).data(), state.cells_.data(), sizeof state.cells_);
  touch(state.row_);
  cursor_ = state.cursor_;
  fg_ = state.fg_;
  bg_ = state.bg_;
  bold_ = state.bold_;
  blink_ = state.blink_;
  reverse_ = state.reverse_;
  attr_ = state.attr_;
  pending_wrap_ = state.pending_wrap_;
}

void AnsiScreen::feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Most bytes are text between sequences.
    if (state_ == State::Ground && byte >= 0x20 && byte != 0x7F && (byte < 0x80 || input_ == Charset::Cp437)) {
      put(byte);
      continue;
    }
    switch (state_) {
      case State::Utf8: {
        const auto step = utf8_.feed(byte);
        if (step == glidran::Utf8Decoder::Step::More) continue;
        state_ = State::Ground;
        if (step == glidran::Utf8Decoder::Step::Char) {
          put(unicode_to_cp437(utf8_.code_point()).value_or('?'));
          continue;
        }
        // A broken sequence shows as one '?'; the byte starts afresh.
        put('?');
        break;
      }
      case State::Esc:
        if (byte == '[') {
          state_ = State::Csi;
          params_len_ = 0;
        } else if (byte != kEsc) {
          state_ = State::Ground;  // two-byte escapes are not modelled
        }
        continue;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Ground;
          csi(static_cast<char>(byte));
          continue;
        }
        if (byte >= 0x20 && byte <= 0x3F) {
          if (params_len_ < static_cast<int>(sizeof params_)) params_[params_len_] = static_cast<char>(byte);
          ++params_len_;
          continue;
        }
        state_ = State::Ground;  // a control byte cancels the sequence
        break;
      case State::Ground: break;
    }

    if (byte == kEsc) {
      state_ = State::Esc;
    } else if (byte < 0x20) {
      control(byte);
    } else if (byte == 0x7F) {
      // DEL: nothing
    } else if (input_ == Charset::Utf8 && byte >= 0x80) {
      if (utf8_.feed(byte) == glidran::Utf8Decoder::Step::More) {
        state_ = State::Utf8;
      } else {
        put('?');  // a byte that starts no sequence
      }
    } else {
      put(byte);
    }
  }
}

void AnsiScreen::end_unfinished_character() {
  if (state_ != State::Utf8) return;
  utf8_.reset();
  state_ = State::Ground;
  put('?');
}

void AnsiScreen::control(std::uint8_t byte) {
  switch (byte) {
    case '\r': cursor_.col = 1; break;
    case '\n': linefeed(); break;
    case '\b':
      if (cursor_.col > 1) --cursor_.col;
      break;
    case '\t': cursor_.col = std::min(kCols, (cursor_.col - 1) / 8 * 8 + 9); break;
    default: return;  // BEL and the rest leave everything as it was
  }
  pending_wrap_ = false;
}

void AnsiScreen::put(std::uint8_t ch) {
  if (pending_wrap_) {
    cursor_.col = 1;
    linefeed();
  }
  grid_.at(cursor_.col, cursor_.row) = Cell{ch, attr_};
  touch(cursor_.row);
  if (cursor_.col == kCols) {
    pending_wrap_ = true;
  } else {
    ++cursor_.col;
  }
}

void AnsiScreen::linefeed() {
  pending_wrap_ = false;
  if (cursor_.row < kRows) {
    ++cursor_.row;
  } else {
    grid_.scroll_up(1, 1, kCols, kRows, attr_);
    touched_rows_ = kEveryRow;
  }
}

void AnsiScreen::csi(char final) {
  const int length = std::min(params_len_, static_cast<int>(sizeof params_));
  std::string_view text(params_, static_cast<std::size_t>(length));
  const bool is_private = !text.empty() && text.front() == '?';
  if (is_private) text.remove_prefix(1);

  std::array<int, kMaxParams> p{};
  int count = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      p[count - 1] = std::min(p[count - 1] * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      if (count == 0) count = 1;
      if (count < kMaxParams) ++count;
    } else {
      return;  // intermediates and other private markers: not ours
    }
  }
  // A missing or zero count means one.
  auto n = [&](int i) { return i < count && p[i] > 0 ? p[i] : 1; };

  if (is_private) {
    if (count >= 1 && p[0] == 25 && (final == 'h' || final == 'l')) cursor_.visible = final == 'h';
    return;
  }

  switch (final) {
    case 'H':
    case 'f': move_cursor(n(1), n(0)); break;
    case 'A': cursor_.row = clamp_row(cursor_.row - n(0)); break;
    case 'B': cursor_.row = clamp_row(cursor_.row + n(0)); break;
    case 'C': cursor_.col = clamp_col(cursor_.col + n(0)); break;
    case 'D': cursor_.col = clamp_col(cursor_.col - n(0)); break;
    case 'G': cursor_.col = clamp_col(n(0)); break;
    case 'd': cursor_.row = clamp_row(n(0)); break;
    case 'J':
      if (p[0] == 0) erase(cursor_.col, cursor_.row, kCols, kRows);
      if (p[0] == 1) erase(1, 1, cursor_.col, cursor_.row);
      if (p[0] == 2) {
        erase(1, 1, kCols, kRows);
        cursor_.col = cursor_.row = 1;
      }
      break;
    case 'K':
      if (p[0] == 0) erase_to_end_of_row();
      if (p[0] == 1) erase(1, cursor_.row, cursor_.col, cursor_.row);
      if (p[0] == 2) erase(1, cursor_.row, kCols, cursor_.row);
      break;
    case 'm': sgr(p.data(), count); return;
    case 's':
      saved_.col = cursor_.col;
      saved_.row = cursor_.row;
      return;
    case 'u':
      cursor_.col = saved_.col;
      cursor_.row = saved_.row;
      break;
    case '@': insert_chars(n(0)); break;
    case 'P': delete_chars(n(0)); break;
    default: return;
  }
  pending_wrap_ = false;
}

void AnsiScreen::erase(int from_col, int from_row, int to_col, int to_row) {
  // Cells in reading order from one position to the other, both included.
  for (int row = from_row; row <= to_row; ++row) {
    const int first = row == from_row ? from_col : 1;
    const int last = row == to_row ? to_col : kCols;
    for (int col = first; col <= last; ++col) grid_.at(col, row) = Cell{' ', attr_};
    touch(row);
  }
}

void AnsiScreen::move_cursor(int col, int row) {
  cursor_.col = clamp_col(col);
  cursor_.row = clamp_row(row);
  pending_wrap_ = false;
}

void AnsiScreen::set_attr(std::uint8_t attr) {
  fg_ = attr & 0x07;
  bg_ = (attr >> 4) & 0x07;
  bold_ = (attr & 0x08) != 0;
  blink_ = (attr & 0x80) != 0;
  reverse_ = false;
  update_attr();
}

void AnsiScreen::erase_to_end_of_row() {
  erase(cursor_.col, cursor_.row, kCols, cursor_.row);
  pending_wrap_ = false;
}

void AnsiScreen::insert_chars(int count) {
  pending_wrap_ = false;
  const auto cells = grid_.row(cursor_.row);
  touch(cursor_.row);
  const int at = cursor_.col - 1;
  const int kept = std::max(0, kCols - at - count);
  std::copy_backward(cells.begin() + at, cells.begin() + at + kept, cells.end());
  std::fill(cells.begin() + at, cells.end() - kept, Cell{' ', attr_});
}

void AnsiScreen::delete_chars(int count) {
  pending_wrap_ = false;
  const auto cells = grid_.row(cursor_.row);
  touch(cursor_.row);
  const int at = cursor_.col - 1;
  const int kept = std::max(0, kCols - at - count);
  std::copy(cells.end() - kept, cells.end(), cells.begin() + at);
  std::fill(cells.begin() + at + kept, cells.end(), Cell{' ', attr_});
}

void AnsiScreen::sgr(const int* params, int count) {
  if (count == 0) count = 1;  // ESC[m is a reset
  for (int i = 0; i < count; ++i) {
    const int v = params[i];
    if (v == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = blink_ = reverse_ = false;
    } else if (v == 1) {
      bold_ = true;
    } else if (v == 5) {
      blink_ = true;
    } else if (v == 7) {
      reverse_ = true;
    } else if (v == 22) {
      bold_ = false;
    } else if (v == 25) {
      blink_ = false;
    } else if (v == 27) {
      reverse_ = false;
    } else if (v >= 30 && v <= 37) {
      fg_ = pc_to_ansi_colour(v - 30);
    } else if (v == 39) {
      fg_ = 7;
    } else if (v >= 40 && v <= 47) {
      bg_ = pc_to_ansi_colour(v - 40);
    } else if (v == 49) {
      bg_ = 0;
    }
  }
  update_attr();
}

void AnsiScreen::update_attr() {
  const int fg = reverse_ ? bg_ : fg_;
  const int bg = reverse_ ? fg_ : bg_;
  attr_ = static_cast<std::uint8_t>(fg | (bold_ ? 0x08 : 0) | (bg << 4) | (blink_ ? 0x80 : 0));
}

}  // namespace term
