#include "term/cursor_moves.h"

#include <string>

namespace term {
namespace {

std::string csi_count(int count, char final) {
  std::string s = "\x1b[";
  if (count != 1) s += std::to_string(count);
  s += final;
  return s;
}

std::string cup(int col, int row) {
  if (col == 1 && row == 1) return "\x1b[H";
  std::string s = "\x1b[" + std::to_string(row);
  if (col != 1) s += ";" + std::to_string(col);
  return s + "H";
}

void keep_shorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

std::string horizontal(int from, int to) {
  if (to == from) return {};
  if (to > from) return csi_count(to - from, 'C');
  std::string best = csi_count(from - to, 'D');
  keep_shorter(best, std::string(static_cast<std::size_t>(from - to), '\b'));
  keep_shorter(best, "\r" + horizontal(1, to));
  return best;
}

}  // namespace

std::string cursor_move(int from_col, int from_row, bool wrap_pending, int to_col, int to_row) {
  if (wrap_pending) return cup(to_col, to_row);
  if (from_col == to_col && from_row == to_row) return {};
  std::string best = cup(to_col, to_row);
  std::string vertical;
  if (to_row < from_row) vertical = csi_count(from_row - to_row, 'A');
  if (to_row > from_row) vertical = csi_count(to_row - from_row, 'B');
  keep_shorter(best, vertical + horizontal(from_col, to_col));
  if (to_row > from_row) {
    std::string lines;
    for (int i = from_row; i < to_row; ++i) lines += "\r\n";
    keep_shorter(best, lines + horizontal(1, to_col));
  }
  return best;
}

}  // namespace term
