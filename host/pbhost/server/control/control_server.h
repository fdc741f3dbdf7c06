// The listener's end of the console's socket: many sysops at once, each
// connection one command and one answer. It never waits on a sysop: reads
// and writes are non-blocking, a request is bounded, and a connection that
// says nothing for long is closed. Every command is logged with who gave it.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "host/pbhost/server/client_sockets.h"
#include "host/pbhost/server/control/console_commands.h"
#include "host/pbhost/server/control/control_socket.h"
#include "host/pbhost/server/poll_source.h"

namespace pbhost {

class ControlServer final : public PollSource {
 public:
  // Takes the socket over; throws std::system_error when it cannot poll.
  ControlServer(std::string path, ControlSocket socket, Console& console);
  ~ControlServer() override;
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  int poll_fd() const override { return epoll_fd_; }
  void on_ready(short revents) override;
  int timeout_ms() const override;
  void on_tick() override;
  void close_in_node() override;
  const ControlSocket& socket() const { return socket_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    std::string asked_by;
    std::string request;
    std::string answer;    // being written
    std::size_t sent = 0;  // of answer
    Clock::time_point deadline;
  };
  void accept_all();
  void read_from(int fd, Client& client);
  void answer(int fd, Client& client);
  void write_to(int fd, Client& client);
  void drop(int fd);

  std::string path_;
  ControlSocket socket_;
  Console& console_;
  int epoll_fd_ = -1;
  ListenWatch listen_;
  std::map<int, Client> clients_;
};

}  // namespace pbhost
