// The PROXY protocol header (versions 1 and 2) that a TCP proxy sends
// before the caller's own bytes, naming the caller's address. Both are
// small fixed formats; this is a pure parser, fed what has arrived so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "net/ip_address.h"

namespace pbhost::proxy {

// The longest header taken: a whole version 1 line is at most 107 bytes,
// a version 2 header with its extensions is kept under this.
inline constexpr std::size_t kMaxProxyHeader = 536;

struct ProxyHeader {
  enum class State {
    NeedMore,  // a header so far: more bytes are needed
    None,      // the bytes are not a PROXY header
    Invalid,   // a broken or overlong header
    Done,
  };
  State state = State::None;
  std::size_t length = 0;  // when Done: the header's bytes, to be taken off the stream
  // When Done: the caller's address and port; none for a proxy's own
  // connection (v1 UNKNOWN, v2 LOCAL or a family other than TCP).
  std::optional<IpAddress> source;
  std::uint16_t source_port = 0;
};

ProxyHeader parse_proxy_header(std::string_view bytes);

}  // namespace pbhost::proxy
