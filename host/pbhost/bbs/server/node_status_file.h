// The shared node table of a board served by several listeners (on one
// machine or many): one small text file per node in the status folder,
// the "nodes" folder inside the event folder, which every listener of the
// board reaches. A listener writes the files of its own nodes, whole,
// under a temporary name renamed into place, at log-on and log-off and
// every 30 seconds; a file not refreshed for 90 seconds is a free node.
// The files are others' writing: read through the safe open, at most a
// few hundred bytes, and anything that does not parse counts as free.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/bbs/server/node_table.h"

namespace pbhost {

inline constexpr std::time_t kStatusRefreshSeconds = 30;
inline constexpr std::time_t kStatusStaleSeconds = 90;

struct NodeStatus {
  NodeEntry entry;      // its machine always named
  int range_first = 0;  // the nodes of the listener that writes it
  int range_last = 0;
  pid_t listener = 0;
  std::time_t refreshed = 0;

  // Not refreshed for 90 s (or dated ahead by as much: a clock or a file gone wrong).
  bool stale(std::time_t now) const {
    return now - refreshed > kStatusStaleSeconds || refreshed - now > kStatusStaleSeconds;
  }
};

// "<event folder>/nodes/" for a Unix event folder.
std::string node_status_folder(const std::string& event_dir);
// "node12"
std::string node_status_name(int node);
// The node of a status file's name, none for any other name.
std::optional<int> node_of_status_name(std::string_view name);

std::string format_node_status(const NodeStatus& status);
// none when text is no status of that node.
std::optional<NodeStatus> parse_node_status(std::string_view text, int node);

// Makes the status folder when it is missing; the error, if any.
std::string make_node_status_folder(const std::string& folder);
// Whole or not at all; the error, if any.
std::string write_node_status(const std::string& folder, const NodeStatus& status);
std::optional<NodeStatus> read_node_status(const std::string& folder, int node);

}  // namespace pbhost
