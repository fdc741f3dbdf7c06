#include "host/pbhost/caller/websocket/web_request.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <sstream>

#include "host/pbhost/caller/websocket/beast_types.h"
#include "host/pbhost/caller/websocket/page_files.h"
#include "host/pbhost/caller/websocket/page_signal.h"
#include "host/pbhost/caller/wire/caller_socket.h"

namespace pbhost::websocket {

namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// A browser sends its request at once, but also opens connections it may
// use later (preconnects): each holds a node, so one that sends nothing is
// let go soon, and one that dribbles after this long.
constexpr int kFirstByteMs = 1000;
constexpr auto kRequestTime = std::chrono::seconds(5);
// The longest header block taken: browsers send 1 to 2 KB.
constexpr std::uint32_t kMaxHeader = 8 * 1024;
// What the response may take to go out, and the client to close after it.
constexpr auto kResponseTime = std::chrono::seconds(5);

using Request = http::request<http::empty_body>;

}  // namespace

struct WebRequest::State {
  std::unique_ptr<net::io_context> io;
  beast::tcp_stream stream;
  Request request;
  explicit State(std::unique_ptr<net::io_context> context) : io(std::move(context)), stream(*io) {}
};

namespace {

template <typename Body>
http::response<Body> response_to(const Request& request, http::status status) {
  http::response<Body> response{status, request.version()};
  response.set(http::field::server, "Glidran");
  response.set(http::field::cache_control, "no-cache");
  response.set(http::field::connection, "close");
  response.keep_alive(false);
  return response;
}

http::response<http::string_body> text_response(const Request& request, http::status status, std::string_view text) {
  auto response = response_to<http::string_body>(request, status);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::string(text) + "\r\n";
  response.prepare_payload();
  return response;
}

void run_for(net::io_context& io, std::chrono::steady_clock::duration time) {
  io.restart();
  io.run_for(time);
}

// Once the socket is closed: the handlers of its cancelled operations run
// now, while what they refer to still lives. (run_for with no time runs
// nothing.)
void end_cancelled(net::io_context& io) {
  io.restart();
  io.poll();
}

// Reads what the client still sends until it closes.
struct Drain {
  beast::tcp_stream& stream;
  std::array<char, 512> buffer{};
  void next() {
    stream.async_read_some(net::buffer(buffer), [this](beast::error_code error, std::size_t) {
      if (!error) next();
    });
  }
};

// Sends response, then lets the client close first (our close would
// otherwise reset a connection with unread bytes and lose the response).
template <typename Response>
void send_and_end(WebRequest::State& state, Response& response) {
  state.stream.expires_after(kResponseTime);
  Drain drain{state.stream};
  http::async_write(state.stream, response, [&state, &drain](beast::error_code ec, std::size_t) {
    if (ec) return;
    beast::error_code ignored;
    state.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain.next();
  });
  run_for(*state.io, kResponseTime);
  beast::error_code ignored;
  state.stream.socket().close(ignored);
  end_cancelled(*state.io);
}

// A HEAD request gets what GET would, headers and length, without the body.
template <typename Response>
void answer(WebRequest::State& state, Response& response) {
  if (state.request.method() != http::verb::head) return send_and_end(state, response);
  http::response<http::empty_body> head(response.base());
  head.content_length(response.body().size());
  send_and_end(state, head);
}

}  // namespace

WebRequest::WebRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebRequest::~WebRequest() = default;

bool WebRequest::wants_websocket() const { return beast::websocket::is_upgrade(state_->request); }

std::string WebRequest::header(std::string_view name) const {
  std::string value;
  const auto [first, last] = state_->request.equal_range(beast::string_view(name.data(), name.size()));
  for (auto field = first; field != last; ++field) {
    if (!value.empty()) value += ", ";
    value += std::string(field->value());
  }
  std::replace(value.begin(), value.end(), '\t', ' ');
  return value;
}

std::string WebRequest::summary() const {
  const auto method = state_->request.method_string();
  const auto target = state_->request.target();
  return std::string(method) + " " + std::string(target.substr(0, 80));
}

std::string WebRequest::target() const { return std::string(state_->request.target()); }

void WebRequest::answer_with_page(const std::string& web_root, const PageFacts& facts) {
  const Request& request = state_->request;
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto response = text_response(request, http::status::method_not_allowed, "Only GET and HEAD are served here.");
    response.set(http::field::allow, "GET, HEAD");
    answer(*state_, response);
    return;
  }
  auto file = find_page_file(web_root, std::string_view(request.target().data(), request.target().size()));
  if (!file) {
    auto response = text_response(request, http::status::not_found, "No such page.");
    answer(*state_, response);
    return;
  }
  auto response = response_to<http::string_body>(request, http::status::ok);
  response.set(http::field::content_type, beast::string_view(file->content_type.data(), file->content_type.size()));
  response.set("X-Content-Type-Options", "nosniff");
  const bool html = file->content_type.starts_with("text/html");
  response.body() = html ? filled_page(std::move(file->body), facts) : std::move(file->body);
  response.prepare_payload();
  answer(*state_, response);
}

void WebRequest::refuse(std::string_view text) {
  auto response = text_response(state_->request, http::status::service_unavailable, text);
  answer(*state_, response);
}

std::unique_ptr<ByteWire> WebRequest::accept_websocket() {
  const auto chosen = choose_subprotocol(header("Sec-WebSocket-Protocol"));
  auto ws = std::make_unique<WebSocketStream>(std::move(state_->stream));
  beast::get_lowest_layer(*ws).expires_never();  // the WebSocket keeps its own time
  auto timeouts = beast::websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.handshake_timeout = kRequestTime;
  ws->set_option(timeouts);
  ws->set_option(beast::websocket::stream_base::decorator([chosen](beast::websocket::response_type& response) {
    response.set(http::field::server, "Glidran");
    if (chosen) {
      const auto name = subprotocol_name(*chosen);
      response.set(http::field::sec_websocket_protocol, beast::string_view(name.data(), name.size()));
    }
  }));
  std::optional<beast::error_code> result;
  ws->async_accept(state_->request, [&result](beast::error_code ec) { result = ec; });
  // Until the handshake is done, not for all the time allowed: a refused
  // one leaves the stream's timer waiting, and must not hold the node.
  state_->io->restart();
  const auto deadline = std::chrono::steady_clock::now() + kRequestTime + std::chrono::seconds(1);
  while (!result && state_->io->run_one_until(deadline) > 0) {
  }
  if (!result || *result) {
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
    end_cancelled(*state_->io);
    return nullptr;
  }
  return make_websocket_wire(std::move(state_->io), std::move(ws), chosen.value_or(Subprotocol::Binary),
                             asks_page_signals(target()));
}

std::unique_ptr<WebRequest> read_web_request(int fd) {
  pollfd first{fd, POLLIN, 0};
  if (::poll(&first, 1, kFirstByteMs) <= 0) {
    ::close(fd);
    return nullptr;
  }
  tune_caller_socket(fd, true);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  auto state = std::make_unique<WebRequest::State>(std::make_unique<net::io_context>());
  beast::error_code ec;
  state->stream.socket().assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return nullptr;
  }
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxHeader);
  std::optional<beast::error_code> result;
  state->stream.expires_after(kRequestTime);
  http::async_read(state->stream, buffer, parser, [&result](beast::error_code error, std::size_t) { result = error; });
  run_for(*state->io, kRequestTime + std::chrono::seconds(1));
  if (!result || *result) {
    const bool gone = !result || *result == beast::error::timeout || *result == http::error::end_of_stream ||
                      *result == net::error::eof || *result == net::error::connection_reset;
    if (!gone) {
      Request none;
      none.version(11);
      auto response = text_response(none, http::status::bad_request, "This is not a request this server takes.");
      send_and_end(*state, response);
    }
    return nullptr;
  }
  state->request = parser.release();
  return std::make_unique<WebRequest>(std::move(state));
}

std::string refusal_response(std::string_view text) {
  Request none;
  none.version(11);
  std::ostringstream out;
  out << text_response(none, http::status::service_unavailable, text);
  return out.str();
}

}  // namespace pbhost::websocket
