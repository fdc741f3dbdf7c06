#include "host/pbhost/caller/keys/keyboard.h"

#include <algorithm>
#include <thread>

#include "host/pbhost/caller/carrier_lost.h"
#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/caller/keys/key_codes.h"

namespace pbhost {

namespace {

// Real pauses are cut into slices so that a signal that comes just before
// a wait still ends the pause soon (one that comes during it ends the wait);
// a marquee step's pause is one slice, so that a step wakes the node once.
constexpr std::int64_t kPauseSliceMs = 100;
// Typed keys beyond this stay in the input stream until the ring has room.
constexpr std::size_t kMaxPending = 64;

}  // namespace

Keyboard::Keyboard(HostClock& clock, KeyScript& script, KeySource& input, KeyboardRing& ring,
                   std::optional<std::int64_t> max_time_ms, std::function<bool()> before_wait)
    : clock_(clock),
      script_(script),
      input_(input),
      ring_(ring),
      max_time_ms_(max_time_ms),
      before_wait_(std::move(before_wait)) {}

void Keyboard::pump(std::optional<unsigned char> just_read) {
  const std::size_t before = pending_.size();
  for (char c : script_.take_due(clock_.now_ms())) pending_.push_back(key_word(static_cast<unsigned char>(c)));
  if (just_read) pending_.push_back(key_word(*just_read));
  while (pending_.size() < kMaxPending && !input_.ended()) {
    const auto key = input_.read_key(0);
    if (!key) break;
    pending_.push_back(key_word(*key));
  }
  if (pending_.size() != before) {
    last_key_ms_ = clock_.now_ms();
    if (keys_seen_) keys_seen_();
  }
  while (!pending_.empty() && ring_.push(pending_.front())) pending_.pop_front();
}

void Keyboard::lose() {
  dropped_ = true;
  throw CarrierLost{};
}

void Keyboard::arrive() {
  check_carrier();
  pump();
  check_input_end();
}

void Keyboard::check_carrier() {
  if (dropped_ || hangup_signalled()) lose();
  if (max_time_ms_ && clock_.now_ms() > *max_time_ms_) lose();
  if (time_limit_ms_ && clock_.now_ms() >= *time_limit_ms_) {
    time_up_ = true;
    lose();
  }
  if (deadline_ms_ && clock_.now_ms() >= *deadline_ms_) {
    deadline_passed_ = true;
    lose();
  }
  if (idle_limit_ms_ && clock_.now_ms() - last_key_ms_ > *idle_limit_ms_) {
    idle_expired_ = true;
    lose();
  }
}

// With a real clock, end of input is a dropped line once nothing typed or
// scripted is left to deliver. (A virtual clock decides at the idle poll.)
void Keyboard::check_input_end() {
  if (!clock_.is_virtual() && input_.ended() && script_.empty() && pending_.empty() && ring_.empty()) lose();
}

std::optional<unsigned char> Keyboard::take_from_ring() {
  const auto word = ring_.pop();
  if (!word) return std::nullopt;
  idle_ = false;
  return static_cast<unsigned char>(*word & 0xFF);
}

unsigned char Keyboard::poll_key() {
  arrive();
  if (const auto key = take_from_ring()) return *key;
  if (!idle_) {
    idle_ = true;
    return 0;
  }
  wait_for_key();
  arrive();
  return take_from_ring().value_or(0);
}

std::uint16_t Keyboard::wait_key() {
  for (;;) {
    arrive();
    if (const auto word = ring_.pop()) {
      idle_ = false;
      return *word;
    }
    wait_for_key();
  }
}

void Keyboard::pause(std::int32_t ms) {
  idle_ = false;
  const std::int64_t deadline = clock_.now_ms() + std::max<std::int32_t>(ms, 0);
  if (clock_.is_virtual()) {
    clock_.advance_to(deadline);
    arrive();
    return;
  }
  for (;;) {
    arrive();
    const std::int64_t now = clock_.now_ms();
    if (now >= deadline) return;
    wait_real(until_max_time(std::min(deadline - now, kPauseSliceMs)));
  }
}

std::int64_t Keyboard::until_max_time(std::int64_t timeout_ms) const {
  if (max_time_ms_) timeout_ms = std::clamp<std::int64_t>(*max_time_ms_ + 1 - clock_.now_ms(), 0, timeout_ms);
  if (time_limit_ms_) timeout_ms = std::clamp<std::int64_t>(*time_limit_ms_ - clock_.now_ms(), 0, timeout_ms);
  if (deadline_ms_) timeout_ms = std::clamp<std::int64_t>(*deadline_ms_ - clock_.now_ms(), 0, timeout_ms);
  return timeout_ms;
}

// Blocks up to timeout_ms for a typed key (or just sleeps when input has
// ended), delivering it together with the scripted keys due by then.
void Keyboard::wait_real(std::int64_t timeout_ms) {
  if (input_.ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  pump(input_.read_key(static_cast<int>(timeout_ms)));
}

void Keyboard::wait_for_key() {
  const bool drawn = before_wait_();
  if (clock_.is_virtual()) {
    // Waiting in virtual time takes no time: on to the next scripted key.
    if (const auto next = script_.next_time()) {
      clock_.advance_to(*next);
      return;
    }
    if (input_.ended()) lose();
    // Live input under a virtual clock: wait a little real time and count it.
    wait_real(kIdleWaitMs);
    clock_.advance_to(clock_.now_ms() + kIdleWaitMs);
    return;
  }
  std::int64_t timeout = drawn ? kIdleWaitMs : kQuietWaitMs;
  if (const auto next = script_.next_time()) timeout = std::clamp<std::int64_t>(*next - clock_.now_ms(), 0, timeout);
  wait_real(until_max_time(timeout));
}

}  // namespace pbhost
