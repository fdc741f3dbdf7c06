// Where the caller's keys come from.
#pragma once

#include <optional>

namespace pbhost {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key that arrives within timeout_ms (0: only one already there).
  virtual std::optional<unsigned char> read_key(int timeout_ms) = 0;
  // Input has ended: no key will ever come.
  virtual bool ended() const = 0;
};

}  // namespace pbhost
