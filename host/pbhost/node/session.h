// One caller's session on this node, from log-on to log-off.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/folder_listings.h"
#include "host/pbhost/node/demo_menu.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/node/node_settings.h"

namespace pbhost {

// How a session ended, as the sysop's log says it.
// TimeUp: a door's caller whose minutes ran out. NoCall: the connection
// never became a caller (a failed handshake, a request for the web page).
// LogonTimeout: no name given by the log-on deadline.
// LogonRefused: wrong passwords, a locked account, or the user store down.
enum class SessionEnd {
  Quit, CallerDropped, Idle, HangUpRequest, Shutdown, TimeUp, Failed, NoCall, LogonTimeout, LogonRefused
};
std::string_view session_end_word(SessionEnd end);

// A caller logged on to their account: the name the other nodes see.
struct LoggedOnCaller {
  std::string name;
  bool sysop = false;  // may have other nodes hung up
  bool plain = false;        // the plain mode the account chose last
  bool less_motion = false;  // and its less motion
  // Keeps the caller's plain mode and less motion for the next call, when either changed.
  std::function<void(bool plain, bool less_motion)> keep_modes = {};
};

// The node a caller who gave a name is on; 0 and what they are told
// instead when there is none.
struct NodeTaken {
  int node = 0;
  std::string refusal;
};

// What a node of the node server adds: the caller gives a name at log-on,
// and the menu lists who is on which node.
struct NodeService {
  // A caller logging on holds no node: the log-on screen names the one
  // they will most likely get, and the node is taken once they give a name.
  std::function<int()> node_to_show;
  std::function<NodeTaken(const std::string& user)> take_node;
  std::function<void(const std::string& user)> logged_on;
  std::function<void()> logging_off;  // before the log-off is announced
  std::function<void()> logged_off;   // after
  std::function<void()> keys_seen;    // whenever the caller types
  NodeList node_list;
  const NodeRoster* roster = nullptr;
  // The event folder as the node last read it: the log-on's and log-off's
  // announcements reuse the read the node made around them.
  dos::FolderListings* listings = nullptr;
  // With accounts, the log-on (name and password; none: the call ends).
  // Without, the name typed is taken, and nobody may hang up other nodes.
  std::function<std::optional<LoggedOnCaller>(Caller& caller)> log_on;
  std::function<void(int node)> hang_up_sent;  // who hears of each hang-up request
  SysopNote note;  // the sysop's log (a single caller's problems go to standard error)
  bool plain = false;  // the caller starts in plain mode
  bool screen_reader = false;  // the caller's terminal says a screen reader reads it
  // How long opening the line took: at least one round trip to the caller.
  std::chrono::milliseconds line_opened_in{0};
  // Once the session knows what the caller's terminal reads (its type, or its own answers).
  std::function<void(const TerminalTraits& settled)> terminal_settled;
  std::string draft_dir;  // a folder of the event folder's filesystem for notices being written
};

struct SessionResult {
  int status = 0;  // pbhost's exit status: 0 the session ran, 1 it could not
  SessionEnd end = SessionEnd::Quit;
};

// The session on a caller's line; node is null for a single caller.
SessionResult serve_session(const NodeSettings& options, Connection& connection, const NodeService* node);

// Serves the single caller on connection. The exit status of pbhost: 0 when the
// session ran, 1 when it could not.
int run_session(const NodeSettings& options, Connection& connection);

}  // namespace pbhost
