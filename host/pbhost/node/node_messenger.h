// This node playing the other nodes' software for the demo: messages to
// another node, hang-up requests, and this caller's log-on and log-off
// notices. Each operation returns what to tell the caller, and apart from
// it what went wrong in the set-up, which is for the sysop alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/node/event_files.h"

namespace pbhost {

// Who is on the other nodes, when the system knows it (a node server):
// notices and messages go only to nodes where someone is logged on.
class NodeRoster {
 public:
  virtual ~NodeRoster() = default;
  // The session logged on at node, nullopt when there is none.
  virtual std::optional<std::uint32_t> session_on(int node) const = 0;
};

struct MessengerSettings {
  int node = 1;
  int node_count = 1;
  std::string user;       // may be empty
  std::string event_dir;  // a DOS path
  std::string host_dir;   // this node's, a Unix path
  std::map<int, std::string> peers;
  const NodeRoster* roster = nullptr;  // none: every node may have a caller
  // Whether this caller may have another node hung up (on a node server, a
  // sysop only), and who hears of each request sent.
  bool may_hang_up_others = true;
  std::function<void(int node)> hang_up_sent = {};
  std::string draft_dir = {};  // where notices are written before they are linked into place; empty: the event folder
};

struct Reply {
  std::string caller;    // a short sentence, never a path or errno
  std::string sysop;     // empty, or the set-up problem behind it
  bool waiting = false;  // a message not sent: the node has not read the last one from this sender
};

class NodeMessenger {
 public:
  // Log-on and log-off notices go to nodes 1 to announced_nodes only, when
  // it is given (a door: the BBS's nodes).
  NodeMessenger(MessengerSettings settings, const dos::DriveTable& drives, std::optional<int> announced_nodes = {})
      : settings_(std::move(settings)), drives_(drives), announced_nodes_(announced_nodes) {}

  Reply send_message(int to_node, std::string_view text) const;
  Reply request_hang_up(int node) const;
  // One notice to every other node with a caller; for the sysop, why some
  // were not sent. A log-on takes back this node's unread log-on and log-off
  // notices (of callers gone since), a log-off its unread log-off: the
  // reader takes messages, then log-ons, then log-offs, so two unread
  // notices of one node would otherwise be shown out of order. listings:
  // the series' one read of the folder, when the caller has made it.
  std::vector<std::string> announce(EventKind kind, dos::FolderListings* listings = nullptr) const;

  bool valid_node(int node) const { return node >= 1 && node <= settings_.node_count; }
  // False when the system knows that nobody is on node.
  bool may_have_caller(int node) const { return !settings_.roster || settings_.roster->session_on(node); }
  const MessengerSettings& settings() const { return settings_; }
  // On a node server: the event folder's drive is mapped but the folder
  // cannot be opened (the board's shared mount is lost).
  [[nodiscard]] bool folder_lost() const;

 private:
  // The event directory as a Unix path, empty when its drive is not mapped.
  std::string event_dir() const;
  std::string unreachable() const;
  enum class Sent { Done, Nobody, Waiting, Failed };
  // How it went; for Failed, why (for the sysop).
  std::pair<Sent, std::string> deliver_event(EventKind kind, int to_node, const EventDraft& draft,
                                             const std::string& dir, dos::FolderListings* listings = nullptr) const;
  void withdraw_older_notices(EventKind kind, int to_node, const std::string& dir, dos::FolderListings& listings) const;

  MessengerSettings settings_;
  const dos::DriveTable& drives_;
  std::optional<int> announced_nodes_;
};

}  // namespace pbhost
