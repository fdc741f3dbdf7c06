#include "host/pbhost/node/node_settings.h"

namespace pbhost {

std::string node_host_dir(std::string_view pattern, int node) {
  std::string dir;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern.substr(at, 2) == "%d") {
      dir += std::to_string(node);
      ++at;
    } else {
      dir += pattern[at];
    }
  }
  return dir;
}

}  // namespace pbhost
