// The caller's keyboard as the PEX and the host's menu see it: typed and
// scripted keys reach the keyboard ring as the keyboard interrupt would put
// them there; poll_key, pause and wait_key are the host's waiting points,
// where the clock moves and a lost caller is noticed (CarrierLost).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "host/pbhost/caller/caller_input.h"
#include "host/pbhost/caller/host_clock.h"
#include "host/pbhost/caller/keys/key_script.h"
#include "host/pbhost/caller/keys/keyboard_ring.h"

namespace pbhost {

// How long a poll that follows an empty poll may block for input (a typed
// key ends the wait at once). A PEX that drew since then may be animating
// and waits briefly; one that only polls again (the Enter prompt of a
// notice) has nothing to do until a key comes and may wait long, which
// costs almost no CPU. Scripted keys, --max-time and the hang-up signal
// shorten either wait.
inline constexpr int kIdleWaitMs = 10;
inline constexpr int kQuietWaitMs = 250;

class Keyboard {
 public:
  // before_wait runs whenever the host is about to wait for a key (the
  // caller's screen must be up to date then); it tells whether anything
  // was drawn since it last ran.
  Keyboard(HostClock& clock, KeyScript& script, KeySource& input, KeyboardRing& ring,
           std::optional<std::int64_t> max_time_ms, std::function<bool()> before_wait);

  // The character of the key at the head of the ring, 0 when none waits.
  unsigned char poll_key();
  void pause(std::int32_t ms);
  // The host's own blocking read of the next keyboard word (the menu).
  std::uint16_t wait_key();

  // Keys that have arrived by now go into the ring (as the keyboard
  // interrupt would have put them there meanwhile); none after the caller has gone.
  void deliver() {
    if (!dropped_) pump();
  }

  // A caller who types nothing for ms is lost at the next waiting point.
  void limit_idle(std::optional<std::int64_t> ms) { idle_limit_ms_ = ms; }
  // Told whenever keys arrive (the node table's idle time).
  void on_keys(std::function<void()> seen) { keys_seen_ = std::move(seen); }
  bool idle_expired() const { return idle_expired_; }

  // The caller is gone from now on; the next waiting point throws.
  void drop() { dropped_ = true; }
  bool dropped() const { return dropped_; }

  // The caller's time here ends once the clock reaches ms: the next waiting
  // point from then on drops them, and time_up() tells why.
  void set_time_limit(std::int64_t ms) { time_limit_ms_ = ms; }
  bool time_up() const { return time_up_; }

  // A fixed deadline (the log-on prompt's): keys do not move it, and once
  // the clock reaches it the next waiting point drops the caller, with
  // deadline_passed() telling why. nullopt: none from now on.
  void set_deadline(std::optional<std::int64_t> ms) { deadline_ms_ = ms; }
  bool deadline_passed() const { return deadline_passed_; }

 private:
  void pump(std::optional<unsigned char> just_read = std::nullopt);
  // At every waiting point: is the caller still there, and what has arrived.
  void arrive();
  void check_carrier();
  void check_input_end();
  [[noreturn]] void lose();
  void wait_for_key();
  void wait_real(std::int64_t timeout_ms);
  // timeout_ms, cut short where --max-time, the time limit or the deadline
  // falls sooner.
  std::int64_t until_max_time(std::int64_t timeout_ms) const;
  std::optional<unsigned char> take_from_ring();

  HostClock& clock_;
  KeyScript& script_;
  KeySource& input_;
  KeyboardRing& ring_;
  std::optional<std::int64_t> max_time_ms_;
  std::optional<std::int64_t> time_limit_ms_;
  std::optional<std::int64_t> deadline_ms_;
  bool deadline_passed_ = false;
  std::function<bool()> before_wait_;
  std::deque<std::uint16_t> pending_;  // arrived, waiting for room in the ring
  bool idle_ = false;                  // the last poll found nothing, with no pause since
  bool dropped_ = false;
  bool time_up_ = false;
  std::optional<std::int64_t> idle_limit_ms_;
  std::int64_t last_key_ms_ = 0;
  std::function<void()> keys_seen_;
  bool idle_expired_ = false;
};

}  // namespace pbhost
