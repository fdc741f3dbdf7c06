#include "host/pbhost/caller/caller.h"

namespace pbhost {

Caller::Caller(const CallerSettings& settings, Connection& connection)
    : connection_(connection),
      clock_(settings.virtual_clock),
      script_(settings.keys),
      ring_(bios_),
      output_(term::RenderOptions{settings.charset, settings.line_editing},
              [&connection](std::string_view bytes) { return connection.send(bytes); }),
      keyboard_(clock_, script_, connection, ring_, settings.max_time_ms, [this] { send_frame(); }) {
  keyboard_.limit_idle(settings.idle_limit_ms);
}

void Caller::ansi_screen(std::string_view cp437) {
  std::string bytes(cp437);
  // A screen file that stops inside an escape sequence must not swallow
  // what the PEX prints next: CAN ends the sequence.
  term::AnsiScreen after = screen_.model();
  after.feed(bytes);
  if (after.in_escape()) bytes += '\x18';
  output_.queue_raw(screen_.model(), bytes);
  screen_.raw(bytes);
  changed_ = true;
}

void Caller::send_frame() {
  if (!output_open_ || !changed_ || !connection_.ready_for_frame()) return;
  changed_ = false;
  if (!output_.send_frame(screen_.model())) {
    output_open_ = false;
    keyboard_.drop();
  }
}

void Caller::hang_up() {
  hung_up_ = true;
  finish();
  keyboard_.drop();
}

void Caller::finish() {
  if (!output_open_) return;
  output_.send_last_frame(screen_.model());
  output_open_ = false;
}

}  // namespace pbhost
