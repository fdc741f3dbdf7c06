// The ways the message can move through the band, their names (-m NAME,
// MOTION= in the INI file), and the painter that draws a motion's frames
// by writing only the cells that changed since its last frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pex {

enum class Motion : std::uint8_t { Slide, Right, Bounce, Reveal, Typewriter, Still };

// For messages about a name that is none of them.
inline constexpr char kMotionNames[] = "slide, right, bounce, reveal, typewriter or still";

// The motion of that name, in any letter case; nothing for another name.
[[nodiscard]] std::optional<Motion> motion_named(const char* name);

// The band holds this many cells at most; a wider band is cut there (it
// would run off any screen long before).
inline constexpr int kMaxBandWidth = 256;

// One frame of the band: a CP437 character per cell, each one column wide,
// or kNoText where no part of the message is.
inline constexpr std::int16_t kNoText = -1;
using BandFrame = std::array<std::int16_t, kMaxBandWidth>;

class BandPainter {
 public:
  // Draws frame (width cells from column left of row): each run of cells
  // that differ from the last frame is one goto_xy and its putchars. A
  // cell that held text and holds none now is blanked; one never drawn
  // is left alone, as the slide leaves the band's cells ahead of its text.
  void paint(std::int16_t left, std::int16_t row, int width, const BandFrame& frame);
  // Leaves the cursor on the first cell that the next frame changes, where
  // a terminal's insert for the next step acts.
  void rest_before(int width, const BandFrame& next);

 private:
  static constexpr std::int16_t kUntouched = -2;
  std::array<std::int16_t, kMaxBandWidth> shown_ = filled_untouched();
  std::int16_t left_ = 0;
  std::int16_t row_ = 0;

  [[nodiscard]] std::int16_t wanted(const BandFrame& frame, int cell) const {
    if (frame[cell] != kNoText) return frame[cell];
    return shown_[cell] == kUntouched ? kUntouched : static_cast<std::int16_t>(' ');
  }
  static std::array<std::int16_t, kMaxBandWidth> filled_untouched() {
    std::array<std::int16_t, kMaxBandWidth> cells{};
    cells.fill(kUntouched);
    return cells;
  }
};

}  // namespace pex
