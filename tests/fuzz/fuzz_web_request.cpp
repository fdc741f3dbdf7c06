// Any bytes a browser (or anyone) sends the web listener: the request it
// reads, and for a WebSocket upgrade the frames after it. Nothing waits
// once the sender has stopped; what the log shows of a request (its
// summary, its headers) holds no control byte; a frame reader hands on no
// more bytes than came and none beyond the size asked, and ends once the
// line has.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "host/pbhost/caller/websocket/web_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Whatever fits a socket's buffer at once, so that the write never waits.
constexpr std::size_t kMaxInput = 32 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  int buffer = 4 * kMaxInput;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const ssize_t written = size == 0 ? 0 : ::send(ends[1], data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(ends[1], SHUT_WR);
  if (written != static_cast<ssize_t>(size)) {
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
  }
  auto request = pbhost::websocket::read_web_request(ends[0]);  // takes ends[0]
  if (request) {
    fuzz::check(fuzz::free_of_controls(request->summary()), "a control byte in the request's summary");
    for (const char* name : {"Host", "User-Agent", "X-Forwarded-For", "Sec-WebSocket-Protocol", "Upgrade"}) {
      fuzz::check(fuzz::free_of_controls(request->header(name)), "a control byte in a header's value");
    }
    if (request->wants_websocket()) {
      auto wire = request->accept_websocket();
      request.reset();  // as the listener does: the request goes before the wire it gave
      if (wire) {
        std::size_t total = 0;
        char got[512];
        for (int reads = 0; reads < 4096; ++reads) {
          const auto n = wire->read_some(got, sizeof got);
          if (!n) break;
          fuzz::check(*n <= sizeof got, "more bytes than asked for");
          total += *n;
          if (*n == 0 && !wire->wait(0, true, false)) break;
        }
        fuzz::check(total <= size, "more payload than bytes came");
      }
    }
  }
  ::close(ends[1]);
  return 0;
}
