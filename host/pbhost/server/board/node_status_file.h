// The shared node table of a board served by several listeners (on one
// machine or many): one small text file per node in the status folder,
// the "nodes" folder inside the event folder, which every listener of the
// board reaches. Each node writes its own file, whole, under a temporary
// name renamed into place, at log-on and log-off (in its own process, not
// in the listener's, so that log-ons do not wait on each other's disk
// work); its listener writes it at start and after a node that died, and
// touches it every 30 seconds. A file not touched for 90 seconds is a free
// node: its machine is gone.
// The files are others' writing: read through the safe open, at most a
// few hundred bytes, and anything that does not parse counts as free.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/server/board/node_table.h"

namespace pbhost {

inline constexpr std::time_t kStatusRefreshSeconds = 30;
inline constexpr std::time_t kStatusStaleSeconds = 90;

struct NodeStatus {
  NodeEntry entry;      // its machine always named
  int range_first = 0;  // the nodes of the listener that writes it
  int range_last = 0;
  pid_t listener = 0;
  std::time_t refreshed = 0;  // the file's modification time

  // Not touched for 90 s (or dated ahead by as much: a clock or a file gone wrong).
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

// Makes the status folder when it is missing; the error, if any (also
// when it is a link or no folder).
std::string make_node_status_folder(const std::string& folder);
// refreshed is the file's time. When a file is there but is no status,
// why (if given) says what is wrong with it; a missing file is no fault.
std::optional<NodeStatus> read_node_status(const std::string& folder, int node, std::string* why = nullptr);
// The same for another name in the folder (a file claimed under a name of its own).
std::optional<NodeStatus> read_node_status_file(const std::string& folder, const std::string& name, int node,
                                                std::string* why = nullptr);

// What a listener and its nodes write into the status folder, never
// through a link in the folder's place.
struct NodeStatusWriter {
  std::string folder;   // ending in '/'
  std::string machine;  // this machine's name
  int first = 0;        // the listener's nodes
  int last = 0;
  pid_t listener = 0;

  // Whole or not at all; the error, if any.
  std::string write(const NodeEntry& entry) const;
  // Touches node's file; false when it is gone (then write it anew).
  bool refresh(int node) const;
  // node's file goes: its range is free at once.
  void remove(int node) const;
};

}  // namespace pbhost
