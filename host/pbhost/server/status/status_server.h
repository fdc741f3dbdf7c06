// The sysop's HTTP server for status and metrics, run inside the listener
// without ever blocking it: every socket is non-blocking and watched
// through one epoll descriptor (the PollSource the listener polls), a
// request is bounded in size and time, and a client that reads nothing
// is dropped; with 16 clients at once, a new one takes the place of the one
// that came first. Requests are parsed and replies written by Boost.Beast; each
// reply closes its connection.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/server/client_sockets.h"
#include "host/pbhost/server/poll_source.h"

namespace pbhost {

struct Page {
  std::string content_type;
  std::string body;
};

// A page by its path ("/status"); nullopt: no such page (404).
using PageSource = std::function<std::optional<Page>(std::string_view path)>;

class StatusServer final : public PollSource {
 public:
  using Clock = std::chrono::steady_clock;
  // Takes the listening socket over (non-blocking); throws std::system_error
  // when epoll cannot be had.
  // client_time: what a client has for its request and our reply together.
  StatusServer(int listen_fd, PageSource pages, std::chrono::milliseconds client_time = std::chrono::seconds(5));
  ~StatusServer() override;
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  int poll_fd() const override { return epoll_fd_; }
  void on_ready(short revents) override;
  int timeout_ms() const override;
  void on_tick() override;
  void close_in_node() override;

  std::size_t clients() const { return clients_.size(); }
  int listening_fd() const { return listen_fd_; }

 private:
  struct Client;
  void accept_clients();
  void on_client(int fd, std::uint32_t events);
  void read_request(Client& client);
  void answer(Client& client);
  void write_reply(Client& client);
  void close_client(int fd);
  int oldest_client() const;

  int listen_fd_;
  int epoll_fd_;
  ListenWatch listen_;
  PageSource pages_;
  std::chrono::milliseconds client_time_;
  std::map<int, std::unique_ptr<Client>> clients_;  // by descriptor
};

}  // namespace pbhost
