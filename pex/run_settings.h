// The band and the run settings that the start-up, the marquee and the
// communications manager share.
#pragma once

#include <cstdint>

#include "common/path_helpers.h"

namespace pex {

inline constexpr std::int16_t kDefaultScrollX = 20;
inline constexpr std::int16_t kDefaultScrollY = 5;
inline constexpr std::int16_t kDefaultScrollWidth = 40;
inline constexpr std::int16_t kDefaultScrollColor = 1;

extern std::int16_t scrollX;      // left column of the band
extern std::int16_t scrollY;      // row of the band
extern std::int16_t scrollWidth;  // the band covers scrollX .. scrollX + scrollWidth
extern std::int16_t scrollColor;  // PC text attribute of the band
extern signed char lastKey;       // result of the latest key poll

extern char iniPath[glidran::kPathBufSize];

// Keys are signed characters: only 1 to 127 stop the scroller.
inline constexpr signed char kEnterKey = 13;

// A loaded module may be run more than once: every run starts from the
// defaults.
void reset_run_settings();

}  // namespace pex
