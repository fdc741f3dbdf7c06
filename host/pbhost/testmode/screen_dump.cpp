#include "host/pbhost/testmode/screen_dump.h"

#include "term/cp437.h"

namespace pbhost {

std::string screen_dump(const term::CellGrid& grid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col) out += term::cp437_to_utf8(grid.at(col, row).ch);
    out += '\n';
  }
  out += '\n';
  for (int row = 1; row <= term::kRows; ++row) {
    for (int col = 1; col <= term::kCols; ++col) {
      const std::uint8_t attr = grid.at(col, row).attr;
      out += kHex[attr >> 4];
      out += kHex[attr & 0x0F];
    }
    out += '\n';
  }
  return out;
}

}  // namespace pbhost
