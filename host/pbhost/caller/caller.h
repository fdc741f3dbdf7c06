// One caller's connection to the host: the screen the host draws for them,
// the frames sent to their terminal, their keyboard and the host clock.
// Shared by the PEX runs and the host's own menu.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "host/pbhost/caller/caller_output.h"
#include "host/pbhost/caller/caller_screen.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/host_clock.h"
#include "host/pbhost/caller/keys/key_rate_limit.h"
#include "host/pbhost/caller/keys/key_script.h"
#include "host/pbhost/caller/keys/keyboard.h"
#include "host/pbhost/caller/keys/keyboard_ring.h"
#include "host/pbhost/caller/keys/utf8_keys.h"

namespace pbhost {

struct CallerSettings {
  bool virtual_clock = false;
  std::vector<ScriptedKeys> keys;
  std::optional<std::int64_t> max_time_ms;
  term::Charset charset = term::Charset::Utf8;
  bool line_editing = true;
  std::optional<std::int64_t> idle_limit_ms = std::nullopt;  // no key for this long: the caller is lost
  int key_rate = 0;                      // keys a second the caller may send, more are dropped (0: no bound)
  std::function<void()> keys_seen = {};  // called whenever keys arrive
};

class Caller {
 public:
  Caller(const CallerSettings& settings, Connection& connection);
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Output.
  void text(std::string_view bytes) {
    screen_.text(bytes);
    changed_ = true;
  }
  void set_color(std::uint8_t attr) { screen_.set_color(attr); }
  void goto_xy(int col, int row) {
    screen_.goto_xy(col, row);
    changed_ = true;
  }
  void ansi_screen(std::string_view cp437);
  // The frame goes out when the line can take it; until then the caller's
  // screen is only kept up to date, and the next frame that goes out shows it.
  void send_frame();
  // The next frame repaints the whole screen (the caller asked, or their
  // window changed: what it shows is unknown).
  void repaint();
  // Sends the last frame and drops the caller.
  void hang_up();
  // End of the session: the last frame, when the terminal still listens.
  void finish(bool cursor_below_text = false);
  bool connected() const { return !keyboard_.dropped(); }
  // A door's caller is handed back to their BBS once the clock reaches ms;
  // time_up() tells that this is why they went.
  void set_time_limit(std::int64_t ms) { keyboard_.set_time_limit(ms); }
  bool time_up() const { return keyboard_.time_up(); }
  // Why the caller is gone: the host hung up, or they typed nothing for too long.
  bool hung_up() const { return hung_up_; }
  bool idle_expired() const { return keyboard_.idle_expired(); }
  // A fixed deadline for what the caller must do (give a name); nullopt: none.
  void set_deadline(std::optional<std::int64_t> ms) { keyboard_.set_deadline(ms); }
  bool deadline_passed() const { return keyboard_.deadline_passed(); }
  // Plain mode, for a screen reader: text goes out in whole runs, never
  // shifted by insert or delete character, and the PEX is told to run plain.
  void set_plain(bool on);
  bool plain() const { return plain_; }
  // A screen reader reads the caller's terminal (the web page's switch),
  // whatever plain mode is now.
  void set_screen_reader(bool on) { screen_reader_ = on; }
  bool screen_reader() const { return screen_reader_; }
  // Less motion, the caller's own choice (the one to remember for them):
  // the band stands still and alerts show once. Plain mode and a screen
  // reader imply it.
  void set_less_motion(bool on) { less_motion_ = on; }
  bool chose_less_motion() const { return less_motion_; }
  bool less_motion() const { return less_motion_ || plain_ || screen_reader_; }

  // Keyboard and time (these may throw CarrierLost).
  unsigned char poll_key() { return keyboard_.poll_key(); }
  void pause(std::int32_t ms) { keyboard_.pause(ms); }
  std::uint16_t wait_key() { return keyboard_.wait_key(); }
  void deliver_keys() { keyboard_.deliver(); }
  std::int64_t now_ms() const { return clock_.now_ms(); }

  BiosData& bios_data() { return bios_; }
  KeyboardRing& ring() { return ring_; }
  const term::AnsiScreen& sent_screen() const { return output_.sent(); }

 private:
  Connection& connection_;
  std::optional<KeyRateLimit> rate_limited_;  // the keys, when they are bounded
  const bool line_editing_;                   // the terminal has insert and delete character
  HostClock clock_;
  KeyScript script_;
  BiosData bios_{};
  KeyboardRing ring_;
  CallerScreen screen_;
  CallerOutput output_;
  Utf8Keys keys_;
  Keyboard keyboard_;
  // Keeps a window smaller than the screen from wrapping the rows that do
  // not fit into garbage.
  void fit_window();

  bool plain_ = false;
  bool less_motion_ = false;
  bool screen_reader_ = false;
  bool output_open_ = true;
  bool hung_up_ = false;
  bool wrap_off_ = false;
  // Drawn since the last frame: a PEX polling for a key in a loop must not
  // cost a whole-screen comparison at every poll.
  bool changed_ = false;
};

}  // namespace pbhost
