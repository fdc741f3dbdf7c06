// One pass of the scroller through a band of one screen row.
#pragma once

#include <cstdint>

namespace pex {

// The pass's result when its work buffer cannot be allocated.
inline constexpr signed char kNoMemoryKey = static_cast<signed char>(0xE7);

// Scrolls message from the right column to the left one and out, polling
// the keyboard before every step. Returns the key (1..127) that stopped
// the pass, else the last poll's value (0, or negative for a code >= 128),
// or kNoMemoryKey. A right column left of the left one is taken as a band
// of one column. Control bytes (below 20h, and 7Fh) are shown as '.'.
signed char scroll_message(const char* message, std::int16_t left, std::int16_t row, std::int16_t right,
                           std::uint16_t delay);

// Writes text one character at a time, at most count characters.
void print_chars(const char* text, std::uint16_t count);

}  // namespace pex
