/*
 * Keeps one listener's nodes and the board's status folder in step. At start check_range looks for
 * a live listener on the same nodes, then take_over writes the own nodes free or notes them as
 * orphans while their lock is held. Later refresh carries the own nodes from table to files, and
 * scan carries the other nodes from files to table. A caller whose node ended silently is handed
 * back only after claim_ended has won the file by rename. Nodes in orphans_ are passed over by
 * refresh and withdraw until scan finds their lock free.
 */
#include "host/pbhost/server/board/node_status_board.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <cstring>
#include "dos/regular_file.h"
#include "host/pbhost/log/sysop_log.h"

namespace pbhost {

namespace {

// A status folder of others' files is read only so far.
constexpr int kMaxEntries = 100'000;

bool has_caller(const NodeStatus& status) {
  return status.entry.state == NodeState::Online || status.entry.state == NodeState::LoggingOff;
}

// Signal 0 only tests for the process, and EPERM means it exists under another user. kill takes 0
// and negative numbers as process groups, hence pid > 0.
bool process_lives(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string range_text(int first, int last) {
  return first == last ? "node " + std::to_string(first)
                       : "nodes " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

NodeStatusBoard::NodeStatusBoard(NodeStatusWriter writer, NodeTable& table, const NodeLocks& locks)
    : writer_(std::move(writer)), table_(table), locks_(locks), watch_(writer_.folder) {}

void NodeStatusBoard::failed(const std::string& error) {
  if (!error.empty()) watch_.failed(error, std::time(nullptr));
}

std::string NodeStatusBoard::check_range(std::time_t now) {
  for (int node = table_.first(); node <= table_.last(); ++node) {
    const auto seen = read_node_status(writer_.folder, node);
    if (!seen || seen->stale(now)) continue;
    const bool same_machine = seen->entry.machine == writer_.machine;
    // On this machine the pid settles it at once, so a restart after a crash need not wait 90 s
    // for the old files to go stale. Another machine's pid cannot be tested here, so its fresh
    // file is enough to refuse.
    if (same_machine && (seen->listener == writer_.listener || !process_lives(seen->listener))) continue;
    return "node " + std::to_string(node) + " is served by the listener on " +
           (same_machine ? "this machine (pid " + std::to_string(seen->listener) + ")"
                         : "machine " + seen->entry.machine) +
           ", whose " + range_text(seen->range_first, seen->range_last) + " overlap " +
           range_text(table_.first(), table_.last()) + ": give each listener nodes of its own";
  }
  return {};
}

std::vector<NodeEntry> NodeStatusBoard::take_over() {
  std::vector<NodeEntry> ended;
  for (int node = table_.first(); node <= table_.last(); ++node) {
    auto seen = read_node_status(writer_.folder, node);
    if (!locks_.free(node)) {
      // A node of an earlier listener of this machine, still ending.
      NodeStatus orphan = seen && seen->entry.machine == writer_.machine ? *seen : NodeStatus{};
      orphan.entry.node = node;
      // claim hands out nodes whose slot is Free, so a node still held must show as busy whatever
      // its file says.
      if (orphan.entry.state == NodeState::Free) orphan.entry.state = NodeState::LoggingOn;
      orphan.entry.machine.clear();
      table_.mirror(orphan.entry);
      orphans_[node] = orphan;
      continue;
    }
    // Claimed before write_free, which would put a blank entry over the caller's and leave nothing
    // to announce.
    if (ended_here(node, seen)) ended.push_back(seen->entry);
    write_free(node);
  }
  return ended;
}

void NodeStatusBoard::write_free(int node) {
  NodeEntry free;
  free.node = node;
  failed(writer_.write(free));
}

std::vector<NodeEntry> NodeStatusBoard::refresh(std::time_t now) {
  std::vector<NodeEntry> back;
  if (const std::string problem = check_writable(writer_.folder); !problem.empty()) {
    watch_.failed(problem, now);
    return back;
  }
  // Back from an outage, every file is written anew: a node's own writes
  // in the meantime were lost.
  const bool returning = watch_.down();
  std::string problem;
  for (int node = table_.first(); node <= table_.last() && problem.empty(); ++node) {
    // An orphan's table entry is only a copy of its file; writing it back could undo a log-off
    // written there since.
    if (orphans_.count(node) != 0) continue;
    const bool present = writer_.refresh(node);
    if (present && !returning) continue;
    // Say node 3 is Online and its file was claimed during an outage: refresh(3) is false, the
    // file is written again and the caller returned. Had the file still been there, it would be
    // rewritten but nobody returned.
    const NodeEntry entry = table_.entry(node);
    problem = writer_.write(entry);
    // Only a claim takes a live node's file away: its log-off was announced.
    if (problem.empty() && !present && has_caller(NodeStatus{entry})) back.push_back(entry);
  }
  if (!problem.empty()) {
    watch_.failed(problem, now);
  } else {
    watch_.worked(now);
  }
  return back;
}

void NodeStatusBoard::withdraw() {
  for (int node = table_.first(); node <= table_.last(); ++node) {
    if (orphans_.count(node) == 0) writer_.remove(node);
  }
}

bool NodeStatusBoard::claim_ended(int node, const NodeStatus& seen) {
  const dos::Descriptor dir(dos::open_folder(writer_.folder));
  const std::string name = node_status_name(node);
  const std::string claimed = name + "~ended-" + writer_.machine + "-" + std::to_string(writer_.listener);
  if (dir.get() < 0 || ::renameat(dir.get(), name.c_str(), dir.get(), claimed.c_str()) != 0) {
    return false;  // another finder was first
  }
  const auto now_seen = read_node_status_file(writer_.folder, claimed, node);
  // The rename took whatever file was there by then, so it is read again and compared; even a mere
  // touch in between changes refreshed and shows a live listener. The way back is linkat because,
  // unlike a rename, it fails when the name exists again and so cannot replace a newer file.
  const bool same = now_seen && now_seen->entry.session == seen.entry.session &&
                    now_seen->entry.machine == seen.entry.machine && now_seen->refreshed == seen.refreshed;
  // Its listener wrote it anew meanwhile: put it back, unless a newer one is there.
  if (!same) [[maybe_unused]]
    const int relinked = ::linkat(dir.get(), claimed.c_str(), dir.get(), name.c_str(), 0);
  ::unlinkat(dir.get(), claimed.c_str(), 0);
  return same;
}

// claim_ended takes the file away, so it comes last, after the tests that change nothing. True
// also means that seen holds a value, which the callers rely on.
bool NodeStatusBoard::ended_here(int node, const std::optional<NodeStatus>& seen) {
  return seen && seen->entry.machine == writer_.machine && has_caller(*seen) && claim_ended(node, *seen);
}

std::vector<NodeEntry> NodeStatusBoard::scan(std::time_t now) {
  std::vector<NodeEntry> ended;
  for (auto it = orphans_.begin(); it != orphans_.end();) {
    const int node = it->first;
    if (!locks_.free(node)) {
      ++it;
      continue;
    }
    // An orphan that could say its log-off has marked its file free.
    const auto seen = read_node_status(writer_.folder, node);
    if (ended_here(node, seen)) ended.push_back(seen->entry);
    table_.release(node);
    write_free(node);
    it = orphans_.erase(it);
  }

  std::set<int> present;
  const int fd = dos::open_folder(writer_.folder);
  if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
    int entries = 0;
    for (const dirent* e; entries < kMaxEntries && (e = ::readdir(dir)) != nullptr; ++entries) {
      const auto node = node_of_status_name(e->d_name);
      if (!node || *node > table_.size() || table_.local(*node)) continue;
      present.insert(*node);
      auto& known = remote_[*node];
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::int64_t changed_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
      if (known.inode == st.st_ino && known.changed_ns == changed_ns) continue;
      // Noted before the read, so a file that is refused is reported once, not at each scan. A
      // touch moves the change time too, so a touched file is read again and its refreshed stays
      // current for the stale test below.
      known.inode = st.st_ino;
      known.changed_ns = changed_ns;
      std::string why;
      const auto read = read_node_status(writer_.folder, *node, &why);
      if (!why.empty())
        write_note("problem", {{"node", std::to_string(*node)}, {"about", "node-status"}, {"detail", why}});
      known.status = read.value_or(NodeStatus{});  // refreshed 0: free, never stale
      table_.mirror(read ? read->entry : NodeEntry{*node});
    }
    ::closedir(dir);
  } else {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    // The others' nodes stay as last seen: a lost mount is no log-off.
    watch_.failed("cannot open " + writer_.folder + ": " + std::strerror(error), now);
    return ended;
  }

  for (auto it = remote_.begin(); it != remote_.end();) {
    const int node = it->first;
    const NodeStatus& status = it->second.status;
    if (present.count(node) == 0) {
      table_.release(node);
      it = remote_.erase(it);
      continue;
    }
    // A file touched at 1000 still counts at 1090 and is stale from 1091. The node is then
    // released whether or not the claim is won; only the announcement depends on winning.
    if (status.refreshed != 0 && status.stale(now)) {
      if (has_caller(status) && claim_ended(node, status)) ended.push_back(status.entry);
      table_.release(node);
      it->second.status = NodeStatus{};  // free until its file is written anew
    }
    ++it;
  }
  return ended;
}

}  // namespace pbhost
