#include "host/pbhost/server/control/spy_feed.h"

#include <poll.h>
#include <unistd.h>

#include "host/pbhost/server/client_sockets.h"
#include "term/frame_renderer.h"

namespace pbhost {

namespace {

// The whole screen from nothing, as a terminal that just started needs it.
std::string whole_screen(const term::AnsiScreen& screen, term::Charset charset) {
  term::FrameRenderer renderer({charset});
  return "\x1b[0m\x1b[2J\x1b[H" + renderer.render(screen.grid(), screen.cursor());
}

}  // namespace

std::string spy_greeting(term::Charset charset) {
  return std::string("spy ") + (charset == term::Charset::Cp437 ? "cp437" : "utf8") + "\n";
}

SpyFeed::SpyFeed(int fd, term::Charset charset) : fd_(fd), charset_(charset) {}

SpyFeed::~SpyFeed() { close(); }

void SpyFeed::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SpyFeed::start(const term::AnsiScreen& screen) {
  write_some(spy_greeting(charset_) + whole_screen(screen, charset_));
}

void SpyFeed::copy(std::string_view bytes, const term::AnsiScreen& screen) {
  flush();
  if (fd_ < 0) return;
  if (!unsent_.empty()) {
    behind_ = true;
    return;
  }
  if (behind_) {
    behind_ = false;
    write_some(whole_screen(screen, charset_));
    return;
  }
  write_some(bytes);
}

void SpyFeed::flush() {
  if (fd_ < 0 || unsent_.empty()) return;
  const std::string rest = std::move(unsent_);
  unsent_.clear();
  write_some(rest);
}

void SpyFeed::write_some(std::string_view bytes) {
  if (fd_ < 0) return;
  std::size_t sent = 0;
  switch (send_rest(fd_, bytes, sent)) {
    case SendState::Done: break;
    case SendState::Later: unsent_.assign(bytes.substr(sent)); break;
    case SendState::Failed: close(); break;
  }
}

bool SpyFeed::check_gone() {
  if (fd_ < 0) return true;
  // The sysop's side has shut its half after the request: only a hang-up
  // of both halves means it has gone.
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) close();
  flush();
  return fd_ < 0;
}

}  // namespace pbhost
