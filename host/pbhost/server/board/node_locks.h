// One lock per node number on this machine, held by the node process for
// as long as it lives: a listener started while nodes of an earlier one
// still run (it was killed, they had not ended yet) never hands out their
// numbers. The locks are flock(2)ed files in a local runtime folder (not
// the shared one: locks over a network filesystem are not to be trusted),
// named after the board's status folder, so that two boards on one
// machine do not share numbers. The kernel drops a lock when its process
// dies, however it dies; the listener removes a node's file once it has
// reaped the node, so that the folder holds only the files of live nodes.
#pragma once

#include <string>

namespace pbhost {

class NodeLocks {
 public:
  // run_dir is made (mode 0700) when missing; board names the board.
  NodeLocks(std::string run_dir, const std::string& board);

  // Where the locks cannot be kept; empty when they can.
  const std::string& error() const { return error_; }
  // A descriptor that holds node's lock (close-on-exec; a forked node
  // keeps it when the listener closes its own), or -1 when a live process
  // holds it already.
  int take(int node) const;
  // No process holds node's lock now.
  bool free(int node) const;
  // The lock file of a node that has ended goes, unless a process holds it.
  void remove(int node) const;

 private:
  std::string path(int node) const;

  std::string prefix_;
  std::string error_;
};

// The default runtime folder: $RUNTIME_DIRECTORY (systemd's), else
// $XDG_RUNTIME_DIR/glidran, else /tmp/glidran-UID.
std::string default_run_dir();

}  // namespace pbhost
