/*
 * Answers HTTP GET and HEAD requests with pages that a callback supplies, one step at a time as
 * epoll reports sockets ready. on_ready() passes an event either to accept_clients() or, through
 * on_client(), to the client's next step: read_request() gathers bytes until the parser is done or
 * fails, answer() turns that into a reply held as text, and write_reply() sends it over as many
 * wake-ups as it takes. clients_ owns the connections and close_client() takes one out. Deadlines
 * are enforced in on_tick(), so the caller must run it when timeout_ms() has passed.
 */
#include "host/pbhost/server/status/status_server.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "host/pbhost/server/client_sockets.h"

namespace pbhost {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A request line and headers fit this easily (a scraper sends ~300 bytes).
constexpr std::uint32_t kMaxHeader = 8 * 1024;
// More clients at once than any sysop's tools make: the next ones push the oldest out.
constexpr std::size_t kMaxClients = 16;
constexpr int kEventsPerWake = 32;

}  // namespace

// One connection, owning its descriptor. The deadline is set once, at accept; reading and writing
// do not extend it.
struct StatusServer::Client {
  Client(int socket, Clock::time_point until) : fd(socket), deadline(until) {
    parser.header_limit(kMaxHeader);
    // A request that carries a body fails in the parser and so gets the 400 in answer().
    parser.body_limit(0);
  }
  ~Client() {
    if (fd >= 0) ::close(fd);
  }

  int fd;
  Clock::time_point deadline;
  http::request_parser<http::empty_body> parser;
  std::string in;
  std::string out;
  std::size_t sent = 0;
  bool answered = false;
};

StatusServer::StatusServer(int listen_fd, PageSource pages, std::chrono::milliseconds client_time)
    : listen_fd_(listen_fd),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      pages_(std::move(pages)),
      client_time_(client_time) {
  if (epoll_fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make an epoll descriptor");
  if (!listen_.start(epoll_fd_, listen_fd_)) {
    // close() may change errno, so it is saved first. The destructor does not run when a
    // constructor throws, hence the close by hand.
    const int saved = errno;
    ::close(epoll_fd_);
    throw std::system_error(saved, std::generic_category(), "cannot watch the status socket");
  }
}

StatusServer::~StatusServer() {
  clients_.clear();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void StatusServer::on_ready(short) {
  epoll_event events[kEventsPerWake];
  const int n = ::epoll_wait(epoll_fd_, events, kEventsPerWake, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == listen_fd_) {
      accept_clients();
    } else {
      // accept_clients() may have pushed out this client earlier in the same batch; on_client()
      // then finds no entry and returns.
      on_client(events[i].data.fd, events[i].events);
    }
  }
}

int StatusServer::timeout_ms() const {
  int timeout = listen_.timeout_ms();
  for (const auto& [fd, client] : clients_) timeout = sooner(timeout, ms_until(client->deadline));
  return timeout;
}

void StatusServer::on_tick() {
  listen_.on_tick();
  const auto now = Clock::now();
  // Gathered first, since close_client() erases from the map being walked.
  std::vector<int> late;
  for (const auto& [fd, client] : clients_) {
    if (client->deadline <= now) late.push_back(fd);
  }
  for (const int fd : late) close_client(fd);
}

// Plain closes, without EPOLL_CTL_DEL: a forked process shares the epoll instance with its parent,
// and removing a watch here would remove the parent's too. The -1 left behind keeps the
// destructors from closing a number that may since belong to something else.
void StatusServer::close_in_node() {
  for (auto& [fd, client] : clients_) ::close(std::exchange(client->fd, -1));
  ::close(std::exchange(epoll_fd_, -1));
  ::close(std::exchange(listen_fd_, -1));
}

void StatusServer::accept_clients() {
  for (int fd; (fd = listen_.accept()) >= 0;) {
    // Full: the client that has waited longest goes, so clients that say nothing never shut monitoring out.
    if (clients_.size() >= kMaxClients) close_client(oldest_client());
    if (!epoll_watch(epoll_fd_, fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
      ::close(fd);
      continue;
    }
    clients_.emplace(fd, std::make_unique<Client>(fd, Clock::now() + client_time_));
  }
}

// All deadlines are accept time plus the same client_time_, so the smallest marks the first to
// come. The map must not be empty.
int StatusServer::oldest_client() const {
  const auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
    return a.second->deadline < b.second->deadline;
  });
  return oldest->first;
}

void StatusServer::on_client(int fd, std::uint32_t events) {
  const auto found = clients_.find(fd);
  if (found == clients_.end()) return;
  Client& client = *found->second;
  if (!client.answered) {
    read_request(client);
  } else if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
    write_reply(client);
  }
}

// answer() and close_client() may destroy the client, so nothing may touch it after either call.
void StatusServer::read_request(Client& client) {
  // More than a header's worth: the parser says so below.
  const Received got = recv_waiting(client.fd, client.in, kMaxHeader);
  if (got == Received::Failed) {
    close_client(client.fd);
    return;
  }
  beast::error_code ec;
  while (!client.in.empty() && !client.parser.is_done()) {
    const std::size_t used = client.parser.put(boost::asio::buffer(client.in), ec);
    client.in.erase(0, used);
    if (ec == http::error::need_more) {
      // An incomplete header is no failure: the bytes stay in client.in and the next event adds to
      // them.
      ec = {};
      if (client.in.size() > kMaxHeader) ec = http::error::header_limit;
      break;
    }
    if (ec || used == 0) break;
  }
  // A client may shut its side once it has asked; one that shut it before is gone.
  if (ec || client.parser.is_done()) {
    answer(client);
  } else if (got == Received::Ended) {
    close_client(client.fd);
  }
}

void StatusServer::answer(Client& client) {
  http::response<http::string_body> reply;
  reply.version(11);
  reply.set(http::field::server, "pbhost");
  reply.keep_alive(false);
  const auto plain = [&reply](http::status status, std::string text) {
    reply.result(status);
    reply.set(http::field::content_type, "text/plain; charset=utf-8");
    reply.body() = std::move(text);
  };
  bool head = false;
  if (!client.parser.is_done()) {
    plain(http::status::bad_request, "Bad request.\n");
  } else {
    const auto& request = client.parser.get();
    head = request.method() == http::verb::head;
    const std::string_view target(request.target().data(), request.target().size());
    const bool readable = request.method() == http::verb::get || head;
    // The query is cut off before the lookup: "/status?x=1" asks for "/status". Without a '?',
    // find() gives npos and substr() keeps the whole target.
    auto page = readable ? pages_(target.substr(0, target.find('?'))) : std::nullopt;
    if (!readable) {
      plain(http::status::method_not_allowed, "Only GET and HEAD.\n");
      reply.set(http::field::allow, "GET, HEAD");
    } else if (!page) {
      plain(http::status::not_found, "No such page: try /status or /metrics.\n");
    } else {
      reply.result(http::status::ok);
      reply.set(http::field::content_type, page->content_type);
      reply.body() = std::move(page->body);
    }
  }
  // Sets Content-Length from the body, which is why HEAD fills in the body as well.
  reply.prepare_payload();
  std::ostringstream text;
  if (head) {
    text << reply.base();  // the headers of the GET, Content-Length included
  } else {
    text << reply;
  }
  client.out = text.str();
  client.answered = true;
  // From now on only room to send matters, not further input. This comes before write_reply(),
  // which may finish at once and destroy the client.
  epoll_watch(epoll_fd_, client.fd, EPOLLOUT, EPOLL_CTL_MOD);
  write_reply(client);
}

// Done and failed end alike, by closing; client.sent keeps the position between calls.
void StatusServer::write_reply(Client& client) {
  if (send_rest(client.fd, client.out, client.sent) == SendState::Later) return;  // on at the next EPOLLOUT
  close_client(client.fd);
}

// fd is taken by value because callers pass client.fd, which the erase destroys along with the
// Client. Its destructor closes the socket.
void StatusServer::close_client(int fd) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  clients_.erase(fd);
}

}  // namespace pbhost
