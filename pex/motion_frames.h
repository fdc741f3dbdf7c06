// The frames of one pass of each motion other than the slide (marquee.h),
// step by step, over a band of width cells.
//
// right:      the slide mirrored: the text comes in at the left end and
//             leaves at the right one.
// bounce:     in at the right end, on to the left end (a text longer than
//             the band: until its end is in), a rest there of half the
//             band's width in steps, back to the right and out. The rest
//             redraws nothing: it keeps the bounce, which crosses the
//             band twice, within the slide's bytes a step.
// reveal:     the letters appear in place, centred, left to right.
// typewriter: the letters are typed from the left end, a cursor after them.
// still:      the text shown centred at once; nothing moves.
// A text longer than the band is shown by the last three in pages, broken
// at spaces. They take as many steps as the slide would (width + length +
// 1), so node events are looked for at its pace; reveal and typewriter
// leave the band blank at the end of a pass, still leaves the text.
#pragma once

#include <algorithm>
#include <cstddef>

#include "pex/motion.h"

namespace pex {

inline constexpr char kTypewriterCursor = '_';

class MotionFrames {
 public:
  // text: the characters to show (kept by the caller), length of them.
  MotionFrames(Motion motion, const char* text, std::size_t length, int width);

  // Steps the bounce rests at its turn, in a band of width cells.
  [[nodiscard]] static int bounce_rest(int width) { return width / 2; }

  [[nodiscard]] int steps() const { return steps_; }
  // The band at step (0 .. steps() - 1).
  void frame(int step, BandFrame& out) const;
  // Whether the text goes one column right at step: a terminal's insert
  // that shifts it acts where the cursor is.
  [[nodiscard]] bool moves_right(int step) const;

 private:
  struct Page {
    std::size_t from = 0;
    int length = 0;
    int first_step = 0;
    int last_step = 0;  // shown up to and with this step
  };
  static constexpr std::size_t kMaxPages = 256;

  [[nodiscard]] int far_left() const { return std::min(0, width_ - length_); }
  // Bounce: the steps from the right end to far_left, and the first going right.
  [[nodiscard]] int going_left() const { return width_ - far_left(); }
  [[nodiscard]] int first_going_right() const { return going_left() + bounce_rest(width_); }
  void split_pages();
  void plan_pages();
  void place_text(long at, BandFrame& out) const;
  void show_page(const Page& page, int step, BandFrame& out) const;

  Motion motion_;
  const char* text_;
  int length_;
  int width_;
  int steps_ = 0;
  Page pages_[kMaxPages];
  std::size_t page_count_ = 0;
};

}  // namespace pex
