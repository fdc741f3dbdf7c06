/*
 * Computes what the band shows at a given step, without drawing. The constructor fixes the number
 * of steps and, for the paged motions, cuts the text into pages and gives each a range of steps.
 * After that a frame depends only on its step number, so frames can be asked for in any order. The
 * text is not copied and must outlive the object.
 */
#include "pex/motion_frames.h"

#include <algorithm>

namespace pex {

MotionFrames::MotionFrames(Motion motion, const char* text, std::size_t length, int width)
    : motion_(motion), text_(text), length_(static_cast<int>(length)), width_(std::clamp(width, 1, kMaxBandWidth)) {
  // Width 10 and length 4: steps 0 to 9 go left, 10 to 14 rest, 15 to 24 go right and out, 25 in
  // all.
  if (motion_ == Motion::Bounce) {
    // In, on to the near end (or the text's end), a rest, then right and out.
    steps_ = 2 * going_left() + bounce_rest(width_);
    return;
  }
  steps_ = width_ + length_ + 1;  // as the slide's pass
  if (motion_ == Motion::Reveal || motion_ == Motion::Typewriter || motion_ == Motion::Still) {
    split_pages();
    plan_pages();
  }
}

void MotionFrames::split_pages() {
  int from = 0;
  // Text beyond kMaxPages pages is not shown.
  while (page_count_ < kMaxPages) {
    while (from < length_ && text_[from] == ' ') ++from;
    if (from >= length_) break;
    int take = std::min(width_, length_ - from);
    // With width 8, "hello world" would be cut inside "world", so take falls back from 8 to 5. The
    // next page starts at index 6, after the space.
    if (from + take < length_ && text_[from + take] != ' ') {
      // Break at the last space that fits; a word wider than the band is cut.
      int space = take;
      while (space > 0 && text_[from + space] != ' ') --space;
      if (space > 0) take = space;
    }
    int shown = take;
    while (shown > 0 && text_[from + shown - 1] == ' ') --shown;
    pages_[page_count_++] = Page{static_cast<std::size_t>(from), shown, 0, 0};
    from += take;
  }
}

void MotionFrames::plan_pages() {
  // A text of spaces alone has no pages, and its frames stay blank.
  if (page_count_ == 0) return;
  const bool typed = motion_ != Motion::Still;
  // Reveal and typewriter keep the pass's last step for the blank band.
  const int budget = typed ? steps_ - 1 : steps_;
  int typing = 0;
  for (std::size_t i = 0; i < page_count_; ++i) typing += typed ? pages_[i].length : 0;
  const int hold = std::max(0, budget - typing);
  const int pages = static_cast<int>(page_count_);
  int step = 0;
  for (std::size_t i = 0; i < page_count_; ++i) {
    const bool last = i + 1 == page_count_;
    // The steps left after typing are shared evenly and the last page gets the remainder. "hello
    // world" at width 8 has 20 steps: reveal budgets 19, types 10 and holds 9, giving spans of 9
    // and 10 and a blank step 19.
    const int span = std::max(1, (typed ? pages_[i].length : 0) + hold / pages + (last ? hold % pages : 0));
    pages_[i].first_step = step;
    pages_[i].last_step = step + span - 1;
    step += span;
  }
}

void MotionFrames::place_text(long at, BandFrame& out) const {
  for (int cell = 0; cell < width_; ++cell) {
    const long index = cell - at;
    // Without the unsigned cast, byte FFh could become -1, which is kNoText.
    if (index >= 0 && index < length_) out[cell] = static_cast<unsigned char>(text_[index]);
  }
}

void MotionFrames::show_page(const Page& page, int step, BandFrame& out) const {
  const int shown = motion_ == Motion::Still ? page.length : std::min(step - page.first_step + 1, page.length);
  const int at = motion_ == Motion::Typewriter ? 0 : (width_ - page.length) / 2;
  for (int k = 0; k < shown; ++k) out[at + k] = static_cast<unsigned char>(text_[page.from + k]);
  // The cursor is left out when the page fills the band, as there is no cell for it.
  if (motion_ == Motion::Typewriter && at + shown < width_) out[at + shown] = kTypewriterCursor;
}

bool MotionFrames::moves_right(int step) const {
  return motion_ == Motion::Right || (motion_ == Motion::Bounce && step >= first_going_right());
}

void MotionFrames::frame(int step, BandFrame& out) const {
  out.fill(kNoText);
  switch (motion_) {
    case Motion::Slide:  // drawn by scroll_message
      break;
    // At step 0 only the text's last character is in, at column 0. The cap holds the text just
    // past the right end on the final step.
    case Motion::Right: place_text(std::min(1 - length_ + step, width_), out); break;
    case Motion::Bounce:
      place_text(step < going_left()          ? width_ - 1 - step
                 : step < first_going_right() ? far_left()
                                              : far_left() + (step - first_going_right() + 1),
                 out);
      break;
    case Motion::Reveal:
    case Motion::Typewriter:
    case Motion::Still:
      for (std::size_t i = 0; i < page_count_; ++i) {
        // The ranges do not overlap, so at most one page is drawn; a step outside them leaves the
        // band blank.
        if (step >= pages_[i].first_step && step <= pages_[i].last_step) show_page(pages_[i], step, out);
      }
      break;
  }
}

}  // namespace pex
