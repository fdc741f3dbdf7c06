// This node playing the other nodes' software for the demo: messages to
// another node, hang-up requests, and this caller's log-on and log-off
// notices. Each operation returns what to tell the person.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/bbs/event_files.h"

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
};

class NodeMessenger {
 public:
  NodeMessenger(MessengerSettings settings, const dos::DriveTable& drives)
      : settings_(std::move(settings)), drives_(drives) {}

  std::string send_message(int to_node, std::string_view text) const;
  std::string request_hang_up(int node) const;
  // One notice to every other node with a caller; the messages of those
  // that failed. A log-on takes back this node's unread log-on and log-off
  // notices (of callers gone since), a log-off its unread log-off: the
  // reader takes messages, then log-ons, then log-offs, so two unread
  // notices of one node would otherwise be shown out of order. listings:
  // the series' one read of the folder, when the caller has made it.
  std::vector<std::string> announce(EventKind kind, dos::FolderListings* listings = nullptr) const;
  // Removes what was left for this node, from the series' read of the folder.
  void clear_own_events(dos::FolderListings& listings) const;

  bool valid_node(int node) const { return node >= 1 && node <= settings_.node_count; }
  const MessengerSettings& settings() const { return settings_; }

 private:
  // The event directory as a Unix path, empty when its drive is not mapped.
  std::string event_dir() const;
  std::string unreachable() const;
  // Empty when delivered, else what to tell the person.
  std::string deliver_event(EventKind kind, int to_node, const EventDraft& draft, const std::string& dir,
                            dos::FolderListings* listings = nullptr) const;
  void withdraw_older_notices(EventKind kind, int to_node, const std::string& dir, dos::FolderListings& listings) const;

  MessengerSettings settings_;
  const dos::DriveTable& drives_;
};

}  // namespace pbhost
