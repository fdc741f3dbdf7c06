// The state of one run of the scroller: the band and the run settings that
// the start-up, the marquee and the communications manager share, the
// communications paths, and the latest key. A loaded module may be run
// more than once, so each run begins with a fresh RunState.
#pragma once

#include <cstdint>

#include "common/path_helpers.h"
#include "pex/motion.h"

namespace pex {

inline constexpr std::int16_t kDefaultScrollX = 20;
inline constexpr std::int16_t kDefaultScrollY = 5;
inline constexpr std::int16_t kDefaultScrollWidth = 40;
inline constexpr std::int16_t kDefaultScrollColor = 1;
inline constexpr std::size_t kHangupAnsiSize = 160;

struct RunState {
  std::int16_t scrollX = kDefaultScrollX;          // left column of the band
  std::int16_t scrollY = kDefaultScrollY;          // row of the band
  std::int16_t scrollWidth = kDefaultScrollWidth;  // the band covers scrollX .. scrollX + scrollWidth
  std::int16_t scrollColor = kDefaultScrollColor;  // PC text attribute of the band
  signed char lastKey = 0;                         // result of the latest key poll
  char iniPath[glidran::kPathBufSize] = "";

  bool plainMode = false;  // -p or PLAIN=yes: see plain_mode.h
  Motion motion = Motion::Slide;
  bool motionFromCommandLine = false;  // then MOTION= in the INI file is not looked at
  BandPainter band;                    // what the motions other than the slide have drawn

  // The communications settings (load_config) and the paths made from them.
  char dqpMsgDir[glidran::kPathBufSize] = "";   // event directory, ends in a backslash
  char hangupFile[glidran::kPathBufSize] = "";  // in the host's directory
  char hangupAnsi[kHangupAnsiSize] = "";        // screen the host shows before hanging up
  char inMsgBase[glidran::kPathBufSize] = "";
  char joinedBase[glidran::kPathBufSize] = "";
  char logoffBase[glidran::kPathBufSize] = "";
  char hangupPath[glidran::kPathBufSize] = "";

  // Calm: nothing in the band moves and alerts show once (still, or plain mode).
  [[nodiscard]] bool calm() const { return plainMode || motion == Motion::Still; }
};

// The run in progress.
[[nodiscard]] RunState& run();

// Replaces the run state with a fresh one: the start of every run (and of
// every test that calls the parts directly).
void begin_run();

// Keys are signed characters: only 1 to 127 stop the scroller.
inline constexpr signed char kEnterKey = 13;

}  // namespace pex
