#include "host/pbhost/caller/caller.h"

#include <algorithm>

#include "host/pbhost/metrics/board_counters.h"
#include "term/cell_grid.h"

namespace pbhost {

Caller::Caller(const CallerSettings& settings, Connection& connection)
    : connection_(connection),
      rate_limited_(settings.key_rate > 0 ? std::optional<KeyRateLimit>(std::in_place, connection, settings.key_rate)
                                          : std::nullopt),
      line_editing_(settings.line_editing),
      clock_(settings.virtual_clock),
      script_(settings.keys),
      ring_(bios_),
      output_(term::RenderOptions{settings.charset, settings.line_editing},
              [&connection](std::string_view bytes) {
                metrics::count(metrics::Count::BytesSent, bytes.size());
                return connection.send(bytes);
              }),
      // The bound counts the line's bytes; UTF-8 is decoded behind it.
      keys_(rate_limited_ ? static_cast<KeySource&>(*rate_limited_) : connection,
            settings.charset == term::Charset::Utf8),
      keyboard_(clock_, script_, keys_, ring_, settings.max_time_ms, [this] {
        const bool drawn = changed_;
        send_frame();
        return drawn;
      }) {
  keyboard_.limit_idle(settings.idle_limit_ms);
  keyboard_.on_keys(settings.keys_seen);
  fit_window();
}

namespace {

// DEC autowrap: off, characters past the right edge stay in its last column.
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kWrapOn = "\x1b[?7h";

}  // namespace

void Caller::fit_window() {
  const auto size = connection_.window_size();
  const bool small = size && (size->cols < term::kCols || size->rows < term::kRows);
  // A narrow window loses what an insert pushes past its edge, and a delete
  // would pull blanks in where the screen holds text: cells are rewritten.
  if (small) {
    output_.fit(std::clamp(size->cols, 1, term::kCols), std::clamp(size->rows, 1, term::kRows), false);
  } else {
    output_.fit(term::kCols, term::kRows, line_editing_ && !plain_);
  }
  if (small == wrap_off_) return;
  output_.queue_raw(screen_.model(), small ? kWrapOff : kWrapOn, screen_.take_touched_rows());
  wrap_off_ = small;
  changed_ = true;
}

void Caller::set_plain(bool on) {
  if (on != plain_) connection_.tell_plain_mode(on);
  plain_ = on;
  output_.set_contiguous(on);
  fit_window();
}

void Caller::repaint() {
  output_.repaint();
  changed_ = true;
}

void Caller::ansi_screen(std::string_view cp437) {
  std::string bytes(cp437);
  // A screen file that stops inside an escape sequence must not swallow
  // what the PEX prints next: CAN ends the sequence.
  term::AnsiScreen after = screen_.model();
  after.feed(bytes);
  if (after.in_escape()) bytes += '\x18';
  output_.queue_raw(screen_.model(), bytes, screen_.take_touched_rows());
  screen_.raw(bytes);
  changed_ = true;
}

void Caller::send_frame() {
  if (!output_open_) return;
  // The line may tell the window's first size only once keys are read.
  const bool resized = connection_.take_resize();
  fit_window();
  if (resized) repaint();
  if (!changed_ || !connection_.ready_for_frame()) return;
  changed_ = false;
  if (!output_.send_frame(screen_.model(), screen_.take_touched_rows())) {
    output_open_ = false;
    keyboard_.drop();
  }
}

void Caller::hang_up() {
  hung_up_ = true;
  finish();
  keyboard_.drop();
}

void Caller::finish(bool cursor_below_text) {
  if (!output_open_) return;
  std::string undo = cursor_below_text ? term::cursor_below_text(screen_.model().grid()) : "";
  if (wrap_off_) undo += kWrapOn;
  output_.send_last_frame(screen_.model(), undo, screen_.take_touched_rows());
  output_open_ = false;
}

}  // namespace pbhost
