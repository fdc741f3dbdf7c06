#include "progbar/progbar.h"

#include <algorithm>

namespace {

constexpr std::uint8_t low_byte(std::uint16_t cell) { return static_cast<std::uint8_t>(cell & 0xFF); }
constexpr std::uint8_t high_byte(std::uint16_t cell) { return static_cast<std::uint8_t>(cell >> 8); }

// Widths above 100 would give 0 percent per column and widths of 0 or
// less a division by zero: such bars get one column per percent.
std::int16_t percent_per_column(std::int16_t width) {
  if (width <= 0) return 1;
  return static_cast<std::int16_t>(std::max(1, 100 / width));
}

}  // namespace

zProgBar::zProgBar(console::Console& con, const zRect& r, std::uint16_t fg, std::uint16_t bg)
    : bounds(r),
      pctPerChar(0),
      size{static_cast<std::int16_t>(r.b.x - r.a.x), static_cast<std::int16_t>(r.b.y - r.a.y)},
      foreChar(low_byte(fg)),
      foreAtrib(high_byte(fg)),
      con_(con) {
  pctPerChar = percent_per_column(size.x);
  con_.set_attr(high_byte(bg));
  for (int i = 0; i < size.y; ++i) {
    for (int j = 0; j < size.x; ++j) {
      con_.goto_xy(bounds.a.x + j, bounds.a.y + i);
      con_.put_char(low_byte(bg));
    }
  }
}

void zProgBar::setTotal(std::uint32_t aTotal) { taskSize = aTotal; }

void zProgBar::update(std::uint32_t aStepSize) {
  curProgress += aStepSize;
  // 64 bits so that totals above 42,949,672 do not wrap the product; with
  // no total (or work beyond it) the percentage stays within 0 to 100.
  const std::uint64_t raw = taskSize == 0 ? 0 : std::uint64_t{curProgress} * 100 / taskSize;
  const auto percent = static_cast<std::int16_t>(std::min<std::uint64_t>(raw, 100));
  const auto offset = static_cast<std::int16_t>(percent / pctPerChar);
  if (curPercent < percent && curOffset < offset) {
    curPercent = percent;
    curOffset = offset;
    draw();
  }
}

// update keeps curPercent within 0 to 100, so it is shown as it is.
std::int16_t zProgBar::getPerCent() const { return curPercent; }

void zProgBar::draw() {
  if (curOffset > size.x) return;
  con_.set_attr(foreAtrib);
  for (int i = 0; i < size.y; ++i) {
    for (int j = 0; j < curOffset; ++j) {
      con_.goto_xy(bounds.a.x + j, bounds.a.y + i);
      con_.put_char(foreChar);
    }
  }
}
