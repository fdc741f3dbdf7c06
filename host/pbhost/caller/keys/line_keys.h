// The next key of a line whose bytes arrive in bursts: what every
// transport's read_key does around its own way of taking bytes in.
#pragma once

#include <optional>
#include <string>

#include "host/pbhost/caller/deadline.h"
#include "term/key_burst.h"

namespace pbhost {

// A key from keys, or within timeout_ms (-1: no limit, 0: only one already
// there) from what take_in(ms) adds to keys; none once ended() and keys are
// used up.
template <typename Ended, typename TakeIn>
std::optional<unsigned char> next_line_key(std::string& keys, int timeout_ms, Ended ended, TakeIn take_in) {
  const KeyWait wait(timeout_ms);
  for (;;) {
    while (!keys.empty()) {
      if (const auto key = term::take_key(keys)) return key;
    }
    if (ended()) return std::nullopt;
    const int left = wait.left_ms();
    take_in(left);
    if (left == 0 && keys.empty()) return std::nullopt;
  }
}

}  // namespace pbhost
