#include "pex/run_settings.h"

#include "pex/plain_mode.h"

namespace pex {

std::int16_t scrollX = kDefaultScrollX;
std::int16_t scrollY = kDefaultScrollY;
std::int16_t scrollWidth = kDefaultScrollWidth;
std::int16_t scrollColor = kDefaultScrollColor;
signed char lastKey = 0;

char iniPath[glidran::kPathBufSize] = "";

void reset_run_settings() {
  scrollX = kDefaultScrollX;
  scrollY = kDefaultScrollY;
  scrollWidth = kDefaultScrollWidth;
  scrollColor = kDefaultScrollColor;
  lastKey = 0;
  iniPath[0] = '\0';
  plainMode = false;
}

}  // namespace pex
