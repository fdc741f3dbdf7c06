// A BBS of the tests' own that runs pbhost as a door: it takes one caller
// over loopback, writes their door32.sys, starts the door with the
// caller's socket inherited, and when the door has ended it greets the
// caller again on the same connection.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "tests/support/tcp_pair.h"

namespace e2e {

// The lines of a telnet caller's drop file: comm type 2, the socket's
// number, node 3, handle "ada", 30 minutes, ANSI.
std::vector<std::string> door32_lines(int socket_fd);
std::string door32_text(const std::vector<std::string>& lines);

class StandInBbs {
 public:
  // What the BBS says to the caller once the door has ended.
  static constexpr std::string_view kBackAtTheBbs = "\r\nBack at the stand-in BBS.\r\n";

  // caller_receive_buffer: SO_RCVBUF of the caller's socket (0: the default).
  explicit StandInBbs(const Scratch& scratch, int caller_receive_buffer = 0);
  // Kills a door still running (its whole process group).
  ~StandInBbs();
  StandInBbs(const StandInBbs&) = delete;
  StandInBbs& operator=(const StandInBbs&) = delete;

  int caller() const { return connection_.client(); }  // the test's end: the caller's client
  int line() const { return connection_.server(); }    // the BBS's end, which the door inherits
  const std::string& drop_file() const { return drop_file_; }

  // pbhost --door32 drop_file() ARGS, in a process group of its own; its
  // standard input from stdin_path, its output caught in files.
  void start_door(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null");
  // The door's exit status; -1 when it outlived the limit (it is then killed).
  int wait_door(std::chrono::seconds limit = std::chrono::seconds(60));
  std::string door_stdout() const { return read_file(out_path_); }
  std::string door_stderr() const { return read_file(err_path_); }

  // Greets the caller after the door, and returns everything the caller
  // received before that greeting (empty and a test failure if it never came).
  std::string hand_back();
  // What the caller has received, waiting until it holds text (or the limit).
  const std::string& caller_waits_for(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(30));
  void caller_types(std::string_view bytes) const { connection_.client_send(bytes); }
  void caller_hangs_up() { connection_.close_client(); }

 private:
  // Takes what has arrived for the caller, waiting up to timeout_ms.
  void receive(int timeout_ms);

  std::string drop_file_, out_path_, err_path_;
  test_support::TcpPair connection_;
  pid_t door_ = 0;
  std::string received_;
  bool line_closed_ = false;  // the caller's end has read the end of the stream
};

}  // namespace e2e
