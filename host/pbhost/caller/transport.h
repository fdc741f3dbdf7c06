// How a caller reached the board. The sysop's log, the node list and the
// console name it; the node server opens each kind's Connection.
#pragma once

#include <string_view>

namespace pbhost {

enum class Transport { Telnet, Ssh, Web };

constexpr std::string_view transport_name(Transport transport) {
  switch (transport) {
    case Transport::Telnet: return "telnet";
    case Transport::Ssh: return "ssh";
    case Transport::Web: return "web";
  }
  return "telnet";
}

}  // namespace pbhost
