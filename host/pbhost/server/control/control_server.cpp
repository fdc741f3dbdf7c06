#include "host/pbhost/server/control/control_server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/client_sockets.h"

namespace pbhost {

namespace {

// A sysop's program sends its command at once and reads the answer as it comes.
constexpr std::chrono::seconds kClientTimeout{5};
// More sysops than this at once are turned away.
constexpr std::size_t kMaxClients = 16;
constexpr int kEventsAtOnce = 32;

// The sysop's word goes into the log only when it cannot forge a field.
std::string_view loggable_command(std::string_view word) {
  const bool plain = !word.empty() && word.size() <= 16 &&
                     word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
  return plain ? word : "unknown";
}

}  // namespace

ControlServer::ControlServer(std::string path, ControlSocket socket, Console& console)
    : path_(std::move(path)), socket_(std::move(socket)), console_(console) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot poll the control socket");
  if (!listen_.start(epoll_fd_, socket_.fd)) {
    const int saved = errno;
    ::close(epoll_fd_);
    throw std::system_error(saved, std::generic_category(), "cannot poll the control socket");
  }
  write_log({.event = "control", .address = path_});
}

ControlServer::~ControlServer() {
  if (socket_.fd < 0) return;
  while (!clients_.empty()) drop(clients_.begin()->first);
  remove_control_socket(path_, socket_);
  ::close(socket_.fd);
  ::close(epoll_fd_);
}

void ControlServer::close_in_node() {
  for (const auto& [fd, client] : clients_) ::close(fd);
  clients_.clear();
  ::close(socket_.fd);
  ::close(epoll_fd_);
  socket_.fd = epoll_fd_ = -1;
}

void ControlServer::on_ready(short) {
  epoll_event events[kEventsAtOnce];
  const int n = ::epoll_wait(epoll_fd_, events, kEventsAtOnce, 0);
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == socket_.fd) {
      accept_all();
      continue;
    }
    const auto it = clients_.find(fd);
    if (it == clients_.end()) continue;
    if (it->second.answer.empty()) {
      read_from(fd, it->second);
    } else {
      write_to(fd, it->second);
    }
  }
}

void ControlServer::accept_all() {
  for (int fd; (fd = listen_.accept()) >= 0;) {
    const std::string who = peer_credentials_text(fd);
    if (clients_.size() >= kMaxClients) {
      write_log({.event = "control", .why = "busy", .by = who});
      // What the request left unread would make the close a reset, and the answer lost.
      char request[kMaxControlRequestBytes];
      [[maybe_unused]] const ssize_t n = ::recv(fd, request, sizeof request, MSG_DONTWAIT);
      std::size_t sent = 0;
      send_rest(fd, encode_control_answer({false, "the console is busy: try again\n"}), sent);
      ::close(fd);
      continue;
    }
    if (!epoll_watch(epoll_fd_, fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
      ::close(fd);
      continue;
    }
    clients_[fd] = Client{who, {}, {}, 0, Clock::now() + kClientTimeout};
  }
}

void ControlServer::read_from(int fd, Client& client) {
  switch (recv_waiting(fd, client.request, kMaxControlRequestBytes)) {
    case Received::Waiting: return;
    case Received::Failed: drop(fd); return;
    case Received::Ended: answer(fd, client); return;
    case Received::Full:
      write_log({.event = "control", .why = "request-too-long", .by = client.asked_by});
      client.answer = encode_control_answer({false, "the command is too long\n"});
      epoll_watch(epoll_fd_, fd, EPOLLOUT, EPOLL_CTL_MOD);
      write_to(fd, client);
      return;
  }
}

void ControlServer::answer(int fd, Client& client) {
  const auto words = decode_control_request(client.request);
  if (words.empty() || words[0].empty()) {
    write_log({.event = "control", .why = "bad-request", .by = client.asked_by});
    client.answer = encode_control_answer({false, "no command came\n"});
  } else {
    write_log({.event = "control", .by = client.asked_by, .command = loggable_command(words[0])});
    const auto answer = console_.run(words, client.asked_by, fd);
    if (!answer) {  // the connection is a node's now
      drop(fd);
      return;
    }
    client.answer = encode_control_answer(*answer);
  }
  client.deadline = Clock::now() + kClientTimeout;
  epoll_watch(epoll_fd_, fd, EPOLLOUT, EPOLL_CTL_MOD);
  write_to(fd, client);
}

void ControlServer::write_to(int fd, Client& client) {
  const std::size_t before = client.sent;
  const SendState state = send_rest(fd, client.answer, client.sent);
  if (client.sent != before) client.deadline = Clock::now() + kClientTimeout;
  if (state == SendState::Later) return;
  drop(fd);
}

void ControlServer::drop(int fd) {
  // Explicitly: a descriptor passed on to a node keeps the socket, and its watch, alive.
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  clients_.erase(fd);
}

int ControlServer::timeout_ms() const {
  int timeout = sooner(console_.timeout_ms(), listen_.timeout_ms());
  const auto now = Clock::now();
  for (const auto& [fd, client] : clients_) timeout = sooner(timeout, ms_until(client.deadline, now));
  return timeout;
}

void ControlServer::on_tick() {
  listen_.on_tick();
  const auto now = Clock::now();
  for (auto it = clients_.begin(); it != clients_.end();) {
    const int fd = it->first;
    const bool late = it->second.deadline <= now;
    ++it;
    if (late) {
      write_log({.event = "control", .why = "timeout", .by = clients_[fd].asked_by});
      drop(fd);
    }
  }
  console_.on_tick();
}

}  // namespace pbhost
