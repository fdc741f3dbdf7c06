#include "web_caller.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "host/pbhost/caller/websocket/subprotocol.h"

namespace e2e {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using pbhost::websocket::Subprotocol;

struct WebCaller::State {
  net::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  Subprotocol protocol = Subprotocol::Binary;
};

namespace {

// Until the operation ends (other operations under way run meanwhile). An
// operation given up on may still end in a later run: its outcome is held
// where that can find it.
template <typename Operation>
beast::error_code run(net::io_context& io, std::chrono::milliseconds limit, Operation operation) {
  const auto result = std::make_shared<std::optional<beast::error_code>>();
  operation([result](beast::error_code ec, auto&&...) { *result = ec; });
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!*result && std::chrono::steady_clock::now() < give_up) {
    io.restart();
    io.run_one_until(give_up);
  }
  return result->value_or(net::error::timed_out);
}

}  // namespace

WebCaller::WebCaller(int port, const Options& options) : state_(std::make_unique<State>()) {
  auto& lowest = beast::get_lowest_layer(state_->ws);
  beast::error_code ec;
  lowest.socket().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) {
    closed_ = true;
    return;
  }
  std::string offered;
  for (const auto& name : options.subprotocols) offered += (offered.empty() ? "" : ", ") + name;
  state_->ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
    if (!offered.empty()) request.set(beast::http::field::sec_websocket_protocol, offered);
    for (const auto& [name, value] : options.headers) request.set(name, value);
  }));
  state_->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++pongs_;
  });
  websocket::response_type response;
  ec = run(state_->io, std::chrono::seconds(10),
           [&](auto handler) { state_->ws.async_handshake(response, "127.0.0.1", options.target, handler); });
  status_ = static_cast<int>(response.result_int());
  if (ec) {
    closed_ = true;
    return;
  }
  subprotocol_ = std::string(response[beast::http::field::sec_websocket_protocol]);
  state_->protocol = pbhost::websocket::choose_subprotocol(subprotocol_).value_or(Subprotocol::Binary);
  start_reading();
}

WebCaller::~WebCaller() = default;

void WebCaller::send(const std::string& bytes) {
  state_->ws.text(pbhost::websocket::sends_text(state_->protocol));
  const std::string message = pbhost::websocket::encode_message(state_->protocol, bytes);
  run(state_->io, std::chrono::seconds(5),
      [&](auto handler) { state_->ws.async_write(net::buffer(message), handler); });
}

void WebCaller::send_text(const std::string& bytes) {
  state_->ws.text(true);
  run(state_->io, std::chrono::seconds(5), [&](auto handler) { state_->ws.async_write(net::buffer(bytes), handler); });
}

void WebCaller::send_fragmented(const std::string& bytes, std::size_t n) {
  state_->ws.text(pbhost::websocket::sends_text(state_->protocol));
  const std::string message = pbhost::websocket::encode_message(state_->protocol, bytes);
  for (std::size_t at = 0; at < message.size(); at += n) {
    const bool last = at + n >= message.size();
    const std::string part = message.substr(at, n);
    run(state_->io, std::chrono::seconds(5),
        [&](auto handler) { state_->ws.async_write_some(last, net::buffer(part), handler); });
    if (!last) {
      run(state_->io, std::chrono::seconds(5), [&](auto handler) { state_->ws.async_ping({}, handler); });
    }
  }
}

void WebCaller::send_raw(const std::string& bytes) {
  auto& socket = beast::get_lowest_layer(state_->ws).socket();
  beast::error_code ec;
  net::write(socket, net::buffer(bytes), ec);
}

void WebCaller::start_reading() {
  state_->ws.async_read(state_->buffer, [this](beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      return;
    }
    last_text_ = state_->ws.got_text();
    const std::string payload = beast::buffers_to_string(state_->buffer.data());
    if (last_text_ && state_->protocol == Subprotocol::Binary) {
      signals_.push_back({payload, stream_.size()});
    } else {
      stream_ += pbhost::websocket::decode_message(state_->protocol, payload);
    }
    state_->buffer.consume(state_->buffer.size());
    start_reading();
  });
}

bool WebCaller::wait_for_signals(std::size_t count, std::chrono::milliseconds limit) {
  return run_until([&] { return signals_.size() >= count; }, limit);
}

bool WebCaller::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done() && !closed_ && std::chrono::steady_clock::now() < give_up) {
    state_->io.restart();
    state_->io.run_one_until(give_up);
  }
  return done();
}

bool WebCaller::wait_for(const std::string& text, std::chrono::milliseconds limit) {
  return run_until([&] { return stream_.find(text) != std::string::npos; }, limit);
}

bool WebCaller::wait_for_more(std::size_t had, std::chrono::milliseconds limit) {
  return run_until([&] { return stream_.size() > had; }, limit);
}

int WebCaller::wait_closed(std::chrono::milliseconds limit) {
  if (!run_until([&] { return closed_; }, limit)) return -1;
  return state_->ws.reason().code;
}

bool WebCaller::name_prompt_then_menu(const std::string& name) {
  if (!wait_for("What is your name?")) return false;
  send(name + "\r");
  return wait_for("Select an option");
}

std::string http_exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return {};
  if (!request.empty()) net::write(socket, net::buffer(request), ec);
  std::string answer;
  std::array<char, 4096> chunk{};
  std::function<void()> read_more = [&] {
    socket.async_read_some(net::buffer(chunk), [&](beast::error_code error, std::size_t n) {
      answer.append(chunk.data(), n);
      if (!error) read_more();
    });
  };
  read_more();
  io.run_for(limit);
  return answer;
}

}  // namespace e2e
