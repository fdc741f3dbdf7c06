#include "host/pbhost/caller/byte_wire.h"

#include <algorithm>
#include <cstdint>

namespace pbhost {

int remaining_ms(ByteWire::Clock::time_point deadline) {
  const auto left = deadline - ByteWire::Clock::now();
  return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

}  // namespace pbhost
