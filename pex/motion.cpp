/*
 * Turns a motion's name into its value and draws band frames by difference. The painter remembers
 * what each cell shows, so paint must run before rest_before, which relies on that memory and on
 * the last position painted.
 */
#include "pex/motion.h"

#include <cctype>

#include "host/api/pex_host.h"

namespace pex {

namespace {

struct NamedMotion {
  const char* name;
  Motion motion;
};

constexpr NamedMotion kNamed[] = {{"slide", Motion::Slide},           {"right", Motion::Right},
                                  {"bounce", Motion::Bounce},         {"reveal", Motion::Reveal},
                                  {"typewriter", Motion::Typewriter}, {"still", Motion::Still}};

// Only the typed side is lowered, so the table's names must be lower case. Both must end together:
// "slid" does not match "slide".
bool same_name(const char* typed, const char* name) {
  for (; *typed != '\0' && *name != '\0'; ++typed, ++name) {
    if (std::tolower(static_cast<unsigned char>(*typed)) != *name) return false;
  }
  return *typed == '\0' && *name == '\0';
}

}  // namespace

std::optional<Motion> motion_named(const char* name) {
  for (const auto& named : kNamed) {
    if (same_name(name, named.name)) return named.motion;
  }
  return std::nullopt;
}

// width must not exceed kMaxBandWidth, the size of both cell arrays.
void BandPainter::paint(std::int16_t left, std::int16_t row, int width, const BandFrame& frame) {
  // A band somewhere else (a test's second pass) starts from nothing drawn.
  if (left != left_ || row != row_) {
    shown_ = filled_untouched();
    left_ = left;
    row_ = row;
  }
  int i = 0;
  while (i < width) {
    const auto want = [&](int cell) { return wanted(frame, cell); };
    if (want(i) == shown_[i]) {
      ++i;
      continue;
    }
    // A run of cells that change: one goto_xy and their characters.
    int end = i;
    while (end < width && want(end) != kUntouched && want(end) != shown_[end]) ++end;
    // The run holds at least one cell, so the loop advances: kUntouched is wanted only where the
    // cell is already untouched, and such a cell was skipped above.
    host::goto_xy(static_cast<std::int16_t>(left + i), row);
    for (; i < end; ++i) {
      shown_[i] = want(i);
      host::putchar(static_cast<unsigned char>(shown_[i]));
    }
  }
}

// Draws nothing and leaves shown_ alone; when no cell differs, the cursor stays where it was.
void BandPainter::rest_before(int width, const BandFrame& next) {
  for (int cell = 0; cell < width; ++cell) {
    if (wanted(next, cell) != shown_[cell]) {
      host::goto_xy(static_cast<std::int16_t>(left_ + cell), row_);
      return;
    }
  }
}

}  // namespace pex
