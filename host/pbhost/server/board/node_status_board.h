// The listener's side of the shared node table: the status files of its
// own nodes kept up to date, the board's other nodes read from theirs into
// the node table, and callers whose node ended without a word (a listener
// killed with its nodes, a machine gone) found, so that their log-off is
// announced once: whoever renames the status file away first announces it.
// A status folder that cannot be reached (a lost mount) is watched, not
// complained of at each attempt; when it is back the own nodes' files are
// written again at once, and a caller whose file another machine claimed
// meanwhile (so announced as gone) is returned to be announced as back.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/pbhost/server/board/node_locks.h"
#include "host/pbhost/server/board/node_status_file.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/board/shared_folder.h"

namespace pbhost {

class NodeStatusBoard {
 public:
  NodeStatusBoard(NodeStatusWriter writer, NodeTable& table, const NodeLocks& locks);

  // Before serving: empty, or why this listener may not serve its nodes
  // (a live listener of another machine, or of this one, serves some).
  std::string check_range(std::time_t now);
  // The own nodes at start: those a live process still holds are shown
  // as their files say, the others written free; the callers of those that
  // ended without a word are returned, to be announced.
  std::vector<NodeEntry> take_over();
  // A node that could not write its own log-off (it died).
  void write_free(int node);
  // Every 30 s, and every scan while the folder is down: the own nodes'
  // files touched (written anew where gone). The callers whose file had
  // gone (another machine announced their log-off), to be announced back.
  [[nodiscard]] std::vector<NodeEntry> refresh(std::time_t now);
  // The status folder cannot be written or reached just now.
  [[nodiscard]] bool down() const { return watch_.down(); }
  // What changed in the other nodes' files; the callers of nodes found
  // ended without a word, to be announced. Own nodes still held by an
  // earlier listener's process are looked at again too.
  std::vector<NodeEntry> scan(std::time_t now);
  // The listener stops: its nodes' files go, so that the range is free at
  // once. The folder stays: making it again races the other machines.
  void withdraw();

 private:
  // A file written anew is another inode, or the same number with another change time.
  struct Seen {
    ino_t inode = 0;
    std::int64_t changed_ns = 0;
    NodeStatus status;
  };
  void failed(const std::string& error);
  // The status file of a node that ended unannounced, renamed away so that
  // nobody else announces it; true when this listener won it.
  bool claim_ended(int node, const NodeStatus& seen);
  // The same for a file of this machine's that says node still has a caller.
  bool ended_here(int node, const std::optional<NodeStatus>& seen);

  NodeStatusWriter writer_;
  NodeTable& table_;
  const NodeLocks& locks_;
  SharedFolderWatch watch_;
  std::map<int, Seen> remote_;         // other node -> its file as last read
  std::map<int, NodeStatus> orphans_;  // own node -> the file an earlier listener left
};

}  // namespace pbhost
