#include "term/key_burst.h"

#include <algorithm>

namespace term {

namespace {

constexpr unsigned char kEsc = 0x1B;

}  // namespace

std::optional<unsigned char> take_key(std::string& burst) {
  const auto key = static_cast<unsigned char>(burst.front());
  burst.erase(0, 1);
  if (key != kEsc || burst.empty()) return key;

  std::size_t length = 0;
  if (burst[0] == 'O') {
    length = std::min<std::size_t>(2, burst.size());
  } else if (burst[0] == '[') {
    length = 1;
    if (burst.size() > 1 && burst[1] == '[') {
      length = std::min<std::size_t>(3, burst.size());  // Linux console F1-F5: ESC [ [ A
    } else {
      while (length < burst.size() && burst[length] >= 0x20 && burst[length] <= 0x3F) ++length;
      if (length < burst.size() && burst[length] >= 0x40 && burst[length] <= 0x7E) ++length;
    }
  } else {
    return key;
  }
  burst.erase(0, length);
  return std::nullopt;
}

}  // namespace term
