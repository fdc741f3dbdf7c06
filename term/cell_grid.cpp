#include "term/cell_grid.h"

namespace term {

void CellGrid::scroll_up(int left, int top, int right, int bottom, std::uint8_t attr) {
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col <= right; ++col) at(col, row) = at(col, row + 1);
  }
  for (int col = left; col <= right; ++col) at(col, bottom) = Cell{' ', attr};
}

bool look_alike(const CellGrid& a, const CellGrid& b) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      if (!look_alike(a.at(col, row), b.at(col, row))) return false;
    }
  }
  return true;
}

}  // namespace term
