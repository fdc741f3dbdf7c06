#include "pex/motion_pass.h"

#include <algorithm>
#include <cstring>

#include "host/api/pex_host.h"
#include "pex/host_buffer.h"
#include "pex/marquee.h"
#include "pex/motion_frames.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"

namespace pex {

signed char motion_pass(const char* message, Motion motion, std::int16_t left, std::int16_t row, std::int16_t right,
                        std::uint16_t delay) {
  if (motion == Motion::Slide) return scroll_message(message, left, row, right, delay);
  if (right < left) right = left;
  const std::size_t length = std::strlen(message);
  const HostBuffer work(length + 1);
  if (work.get() == nullptr) return kNoMemoryKey;
  std::memcpy(work.get(), message, length + 1);
  make_printable(work.get());

  const int width = std::min(right - left + 1, kMaxBandWidth);
  const MotionFrames frames(motion, work.get(), length, width);
  BandFrame frame;
  BandFrame next;
  RunState& state = run();
  for (int step = 0; step < frames.steps(); ++step) {
    state.lastKey = static_cast<signed char>(host::poll_key());
    if (state.lastKey > 0) break;
    frames.frame(step, frame);
    state.band.paint(left, row, width, frame);
    // A text going left is best deleted from where the cursor already is.
    if (step + 1 < frames.steps() && frames.moves_right(step + 1)) {
      frames.frame(step + 1, next);
      state.band.rest_before(width, next);
    }
    host::pause_ms(delay);
  }
  return state.lastKey;
}

}  // namespace pex
