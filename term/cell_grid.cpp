#include "term/cell_grid.h"

namespace term {

void CellGrid::scroll_up(int left, int top, int right, int bottom, std::uint8_t attr) {
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col <= right; ++col) at(col, row) = at(col, row + 1);
  }
  for (int col = left; col <= right; ++col) at(col, bottom) = Cell{' ', attr};
}

}  // namespace term
