/*
 * Fills in the node number, both in the host directory pattern and in a copy of the board's
 * settings made for one node.
 */
#include "host/pbhost/node/node_settings.h"

namespace pbhost {

std::string node_host_dir(std::string_view pattern, int node) {
  std::string dir;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    // "node%d/" with node 12 gives "node12/"; a lone '%' is copied as it is.
    if (pattern.substr(at, 2) == "%d") {
      dir += std::to_string(node);
      ++at;
    } else {
      dir += pattern[at];
    }
  }
  return dir;
}

NodeSettings settings_on_node(const NodeSettings& board, int node) {
  NodeSettings settings = board;
  settings.node = static_cast<std::int16_t>(node);
  settings.peers.clear();
  for (int other = 1; other <= board.nodes; ++other) {
    if (other != node) settings.peers[other] = node_host_dir(board.host_dir, other);
  }
  return settings;
}

}  // namespace pbhost
