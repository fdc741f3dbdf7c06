#include "term/plain_text.h"

#include <string>

#include "term/cp437.h"

namespace term {
namespace {

bool is_blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

}  // namespace

std::string plain_text(const CellGrid& grid) {
  std::string text;
  std::size_t kept = 0;  // length of text up to the last row that had content
  for (int row = 1; row <= kRows; ++row) {
    int last = kCols;
    while (last >= 1 && is_blank(grid.at(last, row))) --last;
    for (int col = 1; col <= last; ++col) text += cp437_to_utf8(grid.at(col, row).ch);
    text += '\n';
    if (last >= 1) kept = text.size();
  }
  text.resize(kept);
  return text;
}

}  // namespace term
