// The console's part of a node process: its title for ps, its call in the
// node table for who, and its caller's line watched for the listener's
// orders (spy, hang-up).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/pbhost/node/session.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/control/watched_connection.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

struct ConsoleCall {
  int node = 0;
  std::string transport;  // "telnet"...
  std::string peer;       // "1.2.3.4:5" or "[::1]:5"
  int channel_fd = -1;    // the node's end of its line from the listener; taken over
};

class ConsoleNode {
 public:
  ConsoleNode(const ServerSettings& options, NodeTable& table, ConsoleCall call);

  // The caller's line as the console reaches it; the call goes into the table.
  std::unique_ptr<Connection> watch(std::unique_ptr<Connection> caller);
  // The node the caller took at log-on: 0 (none) until then.
  void took_node(int node);
  void logged_on(std::string_view user);
  // This node's caller had node other asked to hang up.
  void hang_up_sent(int other) const;
  // How the session ended, as the listener is to log it.
  SessionEnd session_end(SessionEnd end) const;

 private:
  void set_title(std::string_view user) const;

  const ServerSettings& options_;
  NodeTable& table_;
  ConsoleCall call_;
  std::string user_;
  WatchedConnection* watched_ = nullptr;
};

// "pbhost: node 3 (telnet)"; with the caller, "pbhost: node 3 Ann Smith
// (telnet [2001:db8::7])": the name in CP437, the title in UTF-8; no name:
// the caller is logging on, on no node yet (node 0): "pbhost: logging on
// (telnet 127.0.0.2)", whatever the title shows.
enum class TitleShows { NodeOnly, Caller };
std::string node_title(int node, std::string_view user, std::string_view transport, std::string_view peer,
                       TitleShows shows);

}  // namespace pbhost
