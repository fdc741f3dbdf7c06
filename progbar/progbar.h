// A progress bar of character cells that fills from the left as work
// reported in arbitrary units (bytes, for the indexer) adds up.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "progbar/objects.h"

// Cell values: attribute in the high byte, character in the low byte.
// In a namespace: at file scope a name with a leading underscore is the
// compiler's.
namespace progbar {
inline constexpr std::uint16_t _barfg = 0x07B0;  // light shade, light grey on black
inline constexpr std::uint16_t _barbg = 0x07B2;  // dark shade, light grey on black
}  // namespace progbar

class zProgBar {
 public:
  // r.b lies one column right of and one row below the last cell. Paints
  // the empty bar at once; the bar draws in screen coordinates, so the
  // console's window must be the whole screen whenever it draws.
  zProgBar(console::Console& con, const zRect& r, std::uint16_t fg, std::uint16_t bg);

  void setTotal(std::uint32_t aTotal);
  // Adds to the work done; redraws only when the bar gains a column.
  void update(std::uint32_t aStepSize);
  std::int16_t getPerCent() const;
  void draw();

 private:
  zRect bounds;
  std::int16_t pctPerChar;
  std::int16_t curOffset = 0;
  std::int16_t curPercent = 0;
  std::uint32_t taskSize = 0;
  std::uint32_t curProgress = 0;
  zPoint size;
  std::uint8_t foreChar;
  std::uint8_t foreAtrib;
  console::Console& con_;
};
