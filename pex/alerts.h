// The alert effects and the framed banner of the notice screens.
#pragma once

#include <cstdint>

namespace pex {

// The widest centred alert field (its buffers hold 256 characters).
inline constexpr std::uint16_t kMaxAlertWidth = 255;

// dest (width + 1 bytes) := text centred in exactly width characters; the
// extra space of an odd split goes to the right, a longer text is cut.
char* center_text(char* dest, const char* text, std::uint16_t width);

// A four-character highlight runs left to right over text; it ends in the
// resting colour.
void sweep_text(const char* text, std::int16_t x, std::int16_t y);

// text printed in place through the five colours of the ramp.
void flash_text(const char* text, std::int16_t x, std::int16_t y, std::int32_t pause);

// For calm callers: text printed once in white, held a moment, then in the
// resting colour the effects end in. Nothing runs over it or repeats.
void show_once(const char* text, std::int16_t x, std::int16_t y);

// Clears the screen and draws the box over rows 2 to 7.
void draw_banner();

}  // namespace pex
