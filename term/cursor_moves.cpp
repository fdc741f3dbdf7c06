#include "term/cursor_moves.h"

namespace term {
namespace {

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 3 + digits(n / 1000); }

std::size_t csi_count_size(int count) { return 2 + (count != 1 ? digits(count) : 0) + 1; }

void csi_count(ShortBytes& out, int count, char final) {
  out.append("\x1b[");
  if (count != 1) out.append_number(count);
  out.push_back(final);
}

std::size_t cup_size(int col, int row) {
  if (col == 1 && row == 1) return 3;
  return 2 + digits(row) + (col != 1 ? 1 + digits(col) : 0) + 1;
}

ShortBytes cup(int col, int row) {
  if (col == 1 && row == 1) return "\x1b[H";
  ShortBytes s("\x1b[");
  s.append_number(row);
  if (col != 1) {
    s.push_back(';');
    s.append_number(col);
  }
  s.push_back('H');
  return s;
}

// The ways along a row, each sized before any is written: only the
// shortest is ever built.
enum class Along { Stay, Forward, Back, Backspaces, Return };

struct Horizontal {
  Along how;
  std::size_t size;
};

Horizontal from_column_one(int to) {
  return to == 1 ? Horizontal{Along::Stay, 0} : Horizontal{Along::Forward, csi_count_size(to - 1)};
}

Horizontal horizontal(int from, int to) {
  if (to == from) return {Along::Stay, 0};
  if (to > from) return {Along::Forward, csi_count_size(to - from)};
  Horizontal best{Along::Back, csi_count_size(from - to)};
  const auto backspaces = static_cast<std::size_t>(from - to);
  if (backspaces < best.size) best = {Along::Backspaces, backspaces};
  const std::size_t carriage = 1 + from_column_one(to).size;
  if (carriage < best.size) best = {Along::Return, carriage};
  return best;
}

void write(ShortBytes& out, Horizontal move, int from, int to) {
  switch (move.how) {
    case Along::Stay: break;
    case Along::Forward: csi_count(out, to - from, 'C'); break;
    case Along::Back: csi_count(out, from - to, 'D'); break;
    case Along::Backspaces:
      for (int i = to; i < from; ++i) out.push_back('\b');
      break;
    case Along::Return:
      out.push_back('\r');
      write(out, from_column_one(to), 1, to);
      break;
  }
}

}  // namespace

ShortBytes cursor_move(int from_col, int from_row, bool wrap_pending, int to_col, int to_row) {
  if (wrap_pending) return cup(to_col, to_row);
  if (from_col == to_col && from_row == to_row) return {};
  if (from_row == to_row) {
    // Along the row, most moves are: the position only if it is shorter.
    const Horizontal across = horizontal(from_col, to_col);
    if (across.size >= cup_size(to_col, to_row)) return cup(to_col, to_row);
    ShortBytes out;
    write(out, across, from_col, to_col);
    return out;
  }
  // Ties go to the earlier form: the position, then a vertical and a
  // horizontal move, then new lines.
  const std::size_t position = cup_size(to_col, to_row);
  const Horizontal across = horizontal(from_col, to_col);
  const std::size_t vertical = csi_count_size(to_row > from_row ? to_row - from_row : from_row - to_row);
  const Horizontal after_lines = from_column_one(to_col);
  const auto lines = static_cast<std::size_t>(to_row - from_row) * 2;

  enum { Position, Relative, Lines } best = Position;
  std::size_t best_size = position;
  if (vertical + across.size < best_size) {
    best = Relative;
    best_size = vertical + across.size;
  }
  if (to_row > from_row && lines + after_lines.size < best_size) best = Lines;

  ShortBytes out;
  switch (best) {
    case Position: return cup(to_col, to_row);
    case Relative:
      if (to_row < from_row) csi_count(out, from_row - to_row, 'A');
      if (to_row > from_row) csi_count(out, to_row - from_row, 'B');
      write(out, across, from_col, to_col);
      break;
    case Lines:
      for (int row = from_row; row < to_row; ++row) out.append("\r\n");
      write(out, after_lines, 1, to_col);
      break;
  }
  return out;
}

}  // namespace term
