// A node server of the build on a loopback port of its own, and callers
// that talk to it over raw sockets, for the tests of the listener.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "term/ansi_screen.h"

namespace e2e {

// In a server's extra options: no --charset, the callers' terminals decide.
inline constexpr const char* kTerminalsDecide = "(the callers' terminals decide)";

// pbhost --listen 127.0.0.1:0 in a process group of its own, with the sysop
// log in a file; the group is killed when the object dies.
class NodeServer {
 public:
  // log_name: the sysop log's file in scratch (several servers share a scratch folder);
  // program: pbhost at another path than the build's.
  NodeServer(const Scratch& scratch, const Library& library, int nodes, const std::vector<std::string>& extra = {},
             const std::string& log_name = "sysop.log", const std::string& program = {});
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  // The port of the first listening socket of a transport (telnet, ssh, web),
  // once the log names it (0: not within 20 s).
  int port_of(const std::string& transport) const;
  // The port of --status-listen 127.0.0.1:0, once the log names it (0: never).
  int status_port() const;
  pid_t pid() const { return pid_; }
  std::string log() const;
  bool wait_log(const std::string& text) const;
  // Sends SIGKILL to the server alone (its nodes get no word) and reaps it.
  void kill_listener();
  // The pid of the node process the log names for node (its latest connect,
  // made when its caller logged on); a test failure and no process when none.
  pid_t node_pid(int node) const;
  // Sends signo and waits for the server's exit status (-1 when it hangs).
  int stop(int signo);
  // The server's own processes other than itself, and its open descriptors.
  std::vector<pid_t> children() const;
  std::size_t open_descriptors() const;

 private:
  std::string log_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
};

// Whether this machine can bind ::1 (some containers have no IPv6).
bool has_ipv6_loopback();

// The argv of pbhost as a node server of the sample library (before the
// extra options), for servers started another way.
std::vector<std::string> node_server_argv(const Scratch& scratch, const Library& library, int nodes,
                                          const std::vector<std::string>& extra);

// A caller on a raw TCP socket that answers no telnet option: what it is
// sent goes to a CP437 screen model with the telnet commands taken out.
class RawCaller {
 public:
  // from: the caller's own loopback address (127.0.0.x, or ::1 for IPv6).
  explicit RawCaller(int port, const char* from = "127.0.0.1", int receive_buffer = 0);
  ~RawCaller();
  RawCaller(const RawCaller&) = delete;
  RawCaller& operator=(const RawCaller&) = delete;

  int fd() const { return fd_; }
  void send(std::string_view bytes) const;
  // Takes what has arrived within ms; false once the server has closed.
  bool pump(int ms);
  bool shows(const std::string& text) const;
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20));
  bool wait_closed(std::chrono::seconds limit = std::chrono::seconds(20));
  // The name prompt answered and the menu shown.
  bool log_on(const std::string& name);
  // The same on a board with accounts: the name, then its password.
  bool log_on(const std::string& name, const std::string& password);
  std::string text() const;  // the screen, rows joined by line feeds
  std::string row(int row) const;
  std::uint8_t attr(int col, int row) const { return screen_.grid().at(col, row).attr; }
  bool closed() const { return closed_; }
  std::size_t received() const { return received_; }

 private:
  void feed(std::string_view bytes);
  int fd_ = -1;
  bool closed_ = false;
  std::size_t received_ = 0;
  int telnet_state_ = 0;
  term::AnsiScreen screen_{term::Charset::Cp437};
};

}  // namespace e2e
