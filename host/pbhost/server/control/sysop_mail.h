// The sysop's messages to the callers (broadcast, the shutdown's notices),
// queued node by node. A node's event folder holds one unread message from
// a sender, so the next waits until the caller has read the one before;
// each goes once and in the order given, and only to the call it was meant
// for: a caller who has gone takes their waiting messages with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// A caller: their node and the session of their call there.
using CallOnNode = std::pair<int, std::uint32_t>;

class SysopMail {
 public:
  // At most this many wait for one caller; more are refused.
  static constexpr std::size_t kMaxWaiting = 16;

  // retry: how often a node's room for the next message is looked for (a
  // caller reads a notice in seconds at best).
  SysopMail(const ServerSettings& options, const NodeTable& table, const dos::DriveTable& drives,
            std::chrono::milliseconds retry = std::chrono::seconds(1))
      : options_(options), table_(table), drives_(drives), retry_(retry) {}

  // Every caller logged on now.
  std::vector<CallOnNode> callers() const;
  // Queues cp437_text for each of calls still on, and sends what it can at
  // once; a line for the sysop for each.
  std::vector<std::string> send(const std::string& cp437_text, const std::vector<CallOnNode>& calls);

  // When it next wants a tick (-1: nothing waits), and the tick that sends
  // what the nodes have room for.
  int timeout_ms() const;
  void on_tick();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::uint32_t session = 0;
    std::deque<std::string> texts;
  };
  bool still_on(const CallOnNode& call) const;
  // Sends node's waiting messages until one has to wait; the last reply.
  std::string flush(int node);

  const ServerSettings& options_;
  const NodeTable& table_;
  const dos::DriveTable& drives_;
  std::chrono::milliseconds retry_;
  std::map<int, Waiting> waiting_;  // by node
  Clock::time_point next_try_{};
};

}  // namespace pbhost
