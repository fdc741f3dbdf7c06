// The node's copy of its caller's screen for a sysop who watches: first
// the whole screen, then every byte the caller is sent. It never makes the
// node wait: when the sysop's side falls behind, the bytes in between are
// skipped and the whole screen goes again once there is room.
#pragma once

#include <string>
#include <string_view>

#include "term/ansi_screen.h"
#include "term/charset.h"

namespace pbhost {

class SpyFeed {
 public:
  // Takes fd over (a stream socket); charset is that of the bytes the caller gets.
  SpyFeed(int fd, term::Charset charset);
  ~SpyFeed();
  SpyFeed(const SpyFeed&) = delete;
  SpyFeed& operator=(const SpyFeed&) = delete;

  // The first words and the screen as the caller has it now.
  void start(const term::AnsiScreen& screen);
  // Bytes just sent to the caller; screen is after them.
  void copy(std::string_view bytes, const term::AnsiScreen& screen);
  // False once the sysop has gone (or the socket failed).
  bool open() const { return fd_ >= 0; }
  // Whether the sysop has gone without anything being written (a poll).
  bool check_gone();

 private:
  // Writes what it can of bytes; the rest waits in unsent_.
  void write_some(std::string_view bytes);
  void flush();
  void close();

  int fd_;
  term::Charset charset_;
  std::string unsent_;   // the tail of one write, kept so that no sequence is cut
  bool behind_ = false;  // bytes were skipped: the next write is the whole screen
};

// The line before the screen: "spy cp437" or "spy utf8".
std::string spy_greeting(term::Charset charset);

}  // namespace pbhost
