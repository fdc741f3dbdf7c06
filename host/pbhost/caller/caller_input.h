// Where the caller's keys come from.
#pragma once

#include <optional>

#include "term/tty.h"

namespace pbhost {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key that arrives within timeout_ms (0: only one already there).
  virtual std::optional<unsigned char> read_key(int timeout_ms) = 0;
  // Input has ended: no key will ever come.
  virtual bool ended() const = 0;
};

// Keys from a file descriptor: the terminal, a pipe, a file or a socket.
class FdKeySource : public KeySource {
 public:
  explicit FdKeySource(int fd) : reader_(fd) {}
  std::optional<unsigned char> read_key(int timeout_ms) override { return reader_.read_key(timeout_ms); }
  bool ended() const override { return reader_.eof(); }

 private:
  term::KeyReader reader_;
};

}  // namespace pbhost
