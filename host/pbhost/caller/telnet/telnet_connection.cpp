#include "host/pbhost/caller/telnet/telnet_connection.h"

#include <algorithm>

#include "host/pbhost/caller/keys/line_keys.h"
#include "host/pbhost/caller/telnet/telnet_codes.h"
#include "host/pbhost/caller/wire/tcp_wire.h"

namespace pbhost {

namespace telnet {

namespace {

// The client has this long to answer the opening; most answer within a
// round trip, a raw TCP client never does.
constexpr auto kNegotiationWait = std::chrono::milliseconds(400);
// Bytes that may still be on their way when the next frame goes out: about
// one marquee step's worth, so a key's answer never waits behind more.
constexpr std::size_t kReadyBytes = 256;
// A look without waiting this soon after one that found nothing is not
// made: at the menu a step's own looks (the pause's end, the scroller's
// key polls) come within a millisecond of its wait, and a key typed
// meanwhile ends the next step's wait at once.
constexpr auto kLookAgain = std::chrono::milliseconds(5);
// Keys typed during the opening are kept for the menu, up to this many.
constexpr std::size_t kMaxEarlyKeys = 4096;
// What the end of a connection may wait for the last bytes to go out and
// for the client to close its side.
constexpr auto kLinger = std::chrono::milliseconds(1000);

// Bytes with each IAC doubled, onto the end of out (which keeps its room
// from frame to frame).
void append_escaping_iac(std::string& out, std::string_view bytes) {
  for (std::size_t iac; (iac = bytes.find(static_cast<char>(kIac))) != std::string_view::npos;) {
    out.append(bytes.substr(0, iac + 1));
    out += static_cast<char>(kIac);
    bytes.remove_prefix(iac + 1);
  }
  out.append(bytes);
}

}  // namespace

TelnetConnection::TelnetConnection(std::unique_ptr<ByteWire> wire, const TelnetSettings& settings)
    : wire_(std::move(wire)),
      options_(settings.start == TelnetStart::AlreadyNegotiated),
      backlog_(settings.max_backlog, settings.max_stall_ms),
      allowance_(settings.read_per_second, Clock::now()) {
  if (settings.start == TelnetStart::Negotiate) negotiate();
}

TelnetConnection::~TelnetConnection() { linger(); }

void TelnetConnection::negotiate() {
  queue_raw(options_.opening());
  flush();
  const auto deadline = Clock::now() + kNegotiationWait;
  while (!options_.answers_in() && !line_.input_ended && !line_.output_failed && line_.keys.size() < kMaxEarlyKeys) {
    const int left = remaining_ms(deadline);
    if (left == 0) break;
    receive(left);
  }
}

std::optional<unsigned char> TelnetConnection::read_key(int timeout_ms) {
  return next_line_key(
      line_.keys, timeout_ms, [this] { return line_.input_ended; }, [this](int ms) { receive(ms); });
}

void TelnetConnection::receive(int timeout_ms) {
  flush();
  if (timeout_ms == 0 && found_nothing_at_ && Clock::now() - *found_nothing_at_ < kLookAgain) return;
  const std::size_t allowed = allowance_.available(Clock::now());
  if (allowed == 0) {
    // Out of allowance: what the caller sends waits in the kernel, output goes on.
    const int refilled_in = allowance_.wait_ms(Clock::now());
    const int wait = timeout_ms < 0 ? refilled_in : std::min(timeout_ms, refilled_in);
    if (wait > 0) wire_->wait(wait, false, !line_.pending.empty() && !line_.output_failed);
    flush();
    return;
  }
  // A look without waiting is a read that finds nothing, not a poll too.
  const bool may_have_input =
      timeout_ms == 0 || wire_->wait(timeout_ms, !line_.input_ended, !line_.pending.empty() && !line_.output_failed);
  flush();
  if (line_.input_ended) return;
  if (!may_have_input) {
    found_nothing_at_ = Clock::now();
    return;
  }

  char buffer[512];
  const auto n = wire_->read_some(buffer, std::min(sizeof buffer, allowed));
  if (!n) {
    line_.input_ended = true;  // the caller hung up, or the line broke
    return;
  }
  if (*n == 0) {
    found_nothing_at_ = Clock::now();
    return;
  }
  found_nothing_at_.reset();
  allowance_.take(*n);
  Parsed parsed;
  input_.feed(std::string_view(buffer, *n), parsed);
  line_.keys += parsed.keys;
  queue_raw(options_.answer(parsed));
  flush();
}

bool TelnetConnection::send(std::string_view bytes) {
  if (line_.output_failed) return false;
  append_escaping_iac(line_.pending, bytes);
  flush();
  // The kernel's last count and all handed over since bound what it holds:
  // within the limits by that bound, there is no need to ask it again.
  const std::size_t at_most = in_flight_asked_ + static_cast<std::size_t>(handed_over_ - handed_when_asked_);
  if (line_.output_failed || backlog_.too_far_behind(line_.pending.size(), at_most, handed_over_)) check_backlog();
  return !line_.output_failed;
}

bool TelnetConnection::ready_for_frame() {
  if (line_.output_failed) return true;  // the frame's send says that the caller is gone
  flush();
  const std::size_t in_flight = wire_->in_flight();
  check_backlog(in_flight);
  return line_.output_failed || (line_.pending.empty() && in_flight <= kReadyBytes);
}

void TelnetConnection::queue_raw(std::string_view bytes) {
  if (!line_.output_failed) line_.pending += bytes;
}

void TelnetConnection::flush() {
  while (!line_.pending.empty() && !line_.output_failed) {
    const auto n = wire_->write_some(line_.pending);
    if (!n) {
      line_.output_lost();
      return;
    }
    if (*n == 0) return;
    line_.pending.erase(0, *n);
    handed_over_ += *n;
  }
}

void TelnetConnection::check_backlog() { check_backlog(wire_->in_flight()); }

void TelnetConnection::check_backlog(std::size_t in_flight) {
  in_flight_asked_ = in_flight;
  handed_when_asked_ = handed_over_;
  if (line_.output_failed) return;
  if (backlog_.too_far_behind(line_.pending.size(), in_flight, handed_over_)) line_.drop();
}

// Lets the last frame go out, then ends the line (a door's stays open for
// its BBS: its wire knows).
void TelnetConnection::linger() {
  const auto deadline = Clock::now() + kLinger;
  while (!line_.pending.empty() && !line_.output_failed) {
    const int left = remaining_ms(deadline);
    if (left == 0) return;
    wire_->wait(left, false, true);
    flush();
  }
  if (!line_.output_failed) wire_->finish(deadline);
}

}  // namespace telnet

std::unique_ptr<Connection> open_telnet_over(std::unique_ptr<ByteWire> wire, const TelnetSettings& settings) {
  return std::make_unique<telnet::TelnetConnection>(std::move(wire), settings);
}

std::unique_ptr<Connection> open_telnet_connection(int socket_fd, const TelnetSettings& settings) {
  return open_telnet_over(open_tcp_wire(socket_fd, settings.start == TelnetStart::Negotiate), settings);
}

}  // namespace pbhost
