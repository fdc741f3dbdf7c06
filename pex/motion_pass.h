// One pass of the message in the run's motion: the slide of marquee.h, or
// the frames of motion_frames.h drawn by the run's band painter. Every
// motion keeps the slide's contract: a poll of the keyboard before each
// step (a key of 1..127 ends the pass at once, before that step draws),
// a pause of delay ms after it, and the same results.
#pragma once

#include <cstdint>

#include "pex/motion.h"

namespace pex {

// The key (1..127) that stopped the pass, else the last poll's value, or
// kNoMemoryKey when the work buffer cannot be had (nothing drawn or polled).
[[nodiscard]] signed char motion_pass(const char* message, Motion motion, std::int16_t left, std::int16_t row,
                                      std::int16_t right, std::uint16_t delay);

}  // namespace pex
