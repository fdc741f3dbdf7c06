#include "host/pbhost/node/door_run.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/node/door32_file.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/session.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerMinute = 60'000;

void complain(const std::string& message) { report_problem("door", message); }

// Why handle cannot be a telnet caller's line, empty when it can.
std::string line_problem(int handle) {
  const std::string what = "the drop file's comm handle " + std::to_string(handle);
  struct stat st;
  if (::fstat(handle, &st) != 0) return what + " is not an open descriptor";
  if (!S_ISSOCK(st.st_mode)) return what + " is not a socket";
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return what + " is not a stream (TCP) socket";
  }
  int domain = 0;
  size = sizeof domain;
  if (::getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6)) {
    return what + " is not a TCP socket (IPv4 or IPv6)";
  }
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return what + " is a socket with no caller connected";
  }
  return {};
}

// The options of this caller's session, as the drop file has them.
NodeSettings door_session(const NodeSettings& options, const Door32File& file) {
  NodeSettings door = options;
  door.node = file.node;
  door.nodes = std::max(options.nodes, file.node);
  // Without --nodes the door knows of no other node: nobody to tell of this caller.
  door.announced_nodes = options.nodes_given ? options.nodes : 0;
  door.user = file.user_name().substr(0, kUserNameSize);
  // A BBS runs a door for one thing; the menu is what gives the scroller's
  // handed-back key a meaning, and its Q hands the caller back.
  door.menu = true;
  door.time_limit_ms = file.minutes_left * kMsPerMinute;
  return door;
}

// The BBS has negotiated telnet with the caller, and goes on serving them
// on the same line after the door.
TelnetSettings door_line(const NodeSettings& options) {
  TelnetSettings line;
  line.start = TelnetStart::AlreadyNegotiated;
  line.max_backlog = options.max_backlog;
  return line;
}

// A caller who cannot be served gets one line and goes back to the BBS.
std::string refusal(const Door32File& file) {
  if (file.emulation == Emulation::Ascii) {
    return "This door needs an ANSI terminal: switch your terminal to ANSI and come back.\r\n";
  }
  if (file.minutes_left == 0) return "You have no time left for this door today.\r\n";
  return {};
}

}  // namespace

int run_door(const NodeSettings& options) {
  const Door32Result drop = read_door32_file(options.door32_path);
  if (!drop.file) {
    complain(drop.error);
    return 1;
  }
  const Door32File& file = *drop.file;
  if (file.comm_type == CommType::Serial) {
    complain("the drop file " + options.door32_path +
             " names a serial line (comm type 1): this door serves telnet (2) and local (0) callers");
    return 1;
  }
  if (file.comm_type == CommType::Telnet) {
    if (const std::string problem = line_problem(file.handle); !problem.empty()) {
      complain(problem);
      return 1;
    }
  }
  const auto connection = file.comm_type == CommType::Telnet ? open_telnet_connection(file.handle, door_line(options))
                                                             : open_terminal_connection(STDIN_FILENO, STDOUT_FILENO);
  if (const std::string line = refusal(file); !line.empty()) {
    connection->send(line);
    return 0;
  }
  return run_session(door_session(options, file), *connection);
}

}  // namespace pbhost
