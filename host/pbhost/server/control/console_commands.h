// The sysop's commands, as the listener carries them out: who is on (as a
// table, or as the status JSON with each caller's details), a message to
// every caller, hanging up a node, watching one, a shutdown after a
// countdown, the accounts and an upgrade in place. None of them waits on a
// node or on the sysop.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/control/control_protocol.h"
#include "host/pbhost/server/control/sysop_mail.h"
#include "host/pbhost/server/server_settings.h"

namespace pbhost {

// What the console needs of the listener.
struct ConsoleBoard {
  const ServerSettings& options;
  const NodeTable& table;
  const dos::DriveTable& drives;
  // The listener's end of the line to the node's process; -1 when none serves it.
  std::function<int(int node)> channel_of;
  // Today's clean shutdown: no more calls, every caller told goodbye.
  std::function<void()> shut_down;
  // The installed program checked and, when it passes, run in the
  // listener's place once this answer is out (an upgrade in place); empty,
  // or why it is not. Absent: no upgrade from the console.
  std::function<std::string()> upgrade = {};
  // The status JSON with the callers' details; none: the command is not offered.
  std::function<std::string()> status_json = {};
};

inline constexpr int kDefaultShutdownSeconds = 60;
inline constexpr int kMaxShutdownSeconds = 3600;

class Console {
 public:
  explicit Console(ConsoleBoard board) : board_(std::move(board)), mail_(board_.options, board_.table, board_.drives) {}

  // words[0] is the command. nullopt: client_fd went on to a node (spy),
  // and the caller of run closes only its own copy.
  std::optional<ControlAnswer> run(const std::vector<std::string>& words, const std::string& asked_by, int client_fd);

  // The shutdown's countdown and the messages waiting for their nodes:
  // when they next want a tick (-1: neither).
  int timeout_ms() const;
  void on_tick();

 private:
  using Clock = std::chrono::steady_clock;
  ControlAnswer who() const;
  ControlAnswer broadcast(const std::string& text);
  ControlAnswer hang_up(const std::vector<std::string>& words, const std::string& asked_by) const;
  std::optional<ControlAnswer> spy(const std::vector<std::string>& words, const std::string& asked_by,
                                   int client_fd) const;
  ControlAnswer shutdown(const std::vector<std::string>& words);
  ControlAnswer upgrade() const;
  // The node of words[1] when it has a node process; else the answer why not.
  std::optional<int> served_node(const std::vector<std::string>& words, ControlAnswer& refusal) const;
  void tell_countdown(int seconds_left);
  int countdown_ms() const;

  ConsoleBoard board_;
  SysopMail mail_;
  std::vector<CallOnNode> told_of_shutdown_;  // the callers the countdown has reached
  std::optional<Clock::time_point> shutdown_at_;
  int last_told_s_ = 0;  // the seconds left that the callers were last told
};

// The sysop's words as the text of one node message: UTF-8 to CP437,
// printable characters only, at most kMessageTextSize of them; nullopt
// with why set when that cannot be.
std::optional<std::string> message_text_of(const std::vector<std::string>& words, std::size_t first, std::string& why);

// The lines of who: a heading, and a line for each busy node.
std::vector<std::string> who_lines(const NodeTable& table, std::time_t now);

}  // namespace pbhost
