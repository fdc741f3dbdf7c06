// Who is on which node of a node server: one slot per node in memory that
// the listener maps before it forks, so that every node process sees the
// same table. The listener claims and frees slots (also those of a node
// that died); a node writes only its own slot, once, at log-on. Readers
// never block a writer: a slot read while it changes is read again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/bbs/logon_prompt.h"
#include "host/pbhost/bbs/node_messenger.h"

namespace pbhost {

enum class NodeState : std::uint32_t { Free, LoggingOn, Online };

struct NodeEntry {
  int node = 0;
  NodeState state = NodeState::Free;
  std::string user;  // when Online
  std::time_t since = 0;
  std::uint32_t session = 0;  // a new one for every call the node takes
  // The call as its node describes it, for the sysop's console.
  std::string transport;  // "telnet"...
  std::string address;    // the caller's, without the port
  std::string terminal;   // the type the terminal gave, may be empty
  std::string charset;    // "cp437" or "utf8"
  long pid = 0;           // of the node process
  std::time_t last_key = 0;
};

// What a node writes of its call, once it has the caller's line.
struct CallDescription {
  std::string_view transport;
  std::string_view address;
  std::string_view terminal;
  std::string_view charset;
  long pid = 0;
};

class NodeTable : public NodeRoster {
 public:
  // nodes slots, all free; throws std::system_error when it cannot be mapped.
  explicit NodeTable(int nodes);
  ~NodeTable() override;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;

  int size() const { return nodes_; }

  // The lowest free node number, now taken (LoggingOn); none when all are busy.
  std::optional<int> claim(std::time_t now);
  void release(int node);
  void log_on(int node, std::string_view user, std::time_t now);
  // The node's own slot: its call, and when its caller last typed.
  void describe_call(int node, const CallDescription& call, std::time_t now);
  void note_key(int node, std::time_t now);

  NodeEntry entry(int node) const;
  std::vector<NodeEntry> busy() const;
  std::optional<std::uint32_t> session_on(int node) const override;

 private:
  struct Slot {
    std::atomic<std::uint32_t> sequence;  // odd while the slot is being written
    std::atomic<std::uint32_t> state;
    std::atomic<std::int64_t> since;
    std::atomic<std::uint32_t> session;
    char user[kMaxLogonNameLength + 1];
    std::atomic<std::int64_t> pid;
    std::atomic<std::int64_t> last_key;  // written alone, read without the sequence
    char transport[8];
    char address[48];  // an IPv6 address in brackets fits
    char terminal[32];
    char charset[8];
  };
  template <typename Change>
  void write(int node, Change change);

  int nodes_;
  std::size_t bytes_;
  Slot* slots_;
};

}  // namespace pbhost
