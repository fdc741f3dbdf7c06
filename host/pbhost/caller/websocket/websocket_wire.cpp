// The telnet byte stream in WebSocket messages. Beast does the framing,
// masking, fragments, ping and pong and the close handshake; this wire
// reads the next message only once the last is used up, and keeps at most
// one message on its way, so that the telnet layer above sees the line as
// it sees a socket: what it does not read waits in the kernel, and TCP
// slows the sender down. Pings are answered up to a rate no browser comes
// near; a client past it is cut off.
#include <poll.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstring>
#include <optional>
#include <string>

#include "host/pbhost/caller/websocket/beast_types.h"
#include "host/pbhost/caller/websocket/page_signal.h"
#include "host/pbhost/caller/wire/caller_socket.h"
#include "host/pbhost/caller/wire/read_allowance.h"

namespace pbhost::websocket {

namespace {

// No telnet input is longer; a bigger message ends the call.
constexpr std::size_t kMaxMessage = 64 * 1024;
// Bytes of pings (a frame's header counted as this much) a second.
constexpr std::size_t kPingBytesPerSecond = 4 * 1024;
constexpr std::size_t kPingHeader = 6;

class WebSocketWire final : public ByteWire {
 public:
  WebSocketWire(std::unique_ptr<net::io_context> io, std::unique_ptr<WebSocketStream> ws, Subprotocol protocol,
                bool page_signals)
      : io_(std::move(io)),
        ws_(std::move(ws)),
        fd_(ws_->next_layer().socket().native_handle()),
        protocol_(protocol),
        page_signals_(page_signals && carries_page_signals(protocol)),
        pings_(kPingBytesPerSecond, Clock::now()) {
    ws_->read_message_max(kMaxMessage);
    ws_->auto_fragment(false);
    ws_->text(sends_text(protocol_));
    ws_->control_callback([this](beast::websocket::frame_type kind, beast::string_view payload) {
      if (kind != beast::websocket::frame_type::ping) return;
      pings_.take(payload.size() + kPingHeader);
      if (pings_.available(Clock::now()) == 0) cut_off();
    });
    start_read();
  }
  ~WebSocketWire() override {
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
    io_->restart();
    // Lets the cancelled operations end before their buffers go: they are
    // ready at once. Never run(): work Beast keeps that no socket will end
    // (the caller's side gone first) would hold the node for ever.
    io_->poll();
  }
  WebSocketWire(const WebSocketWire&) = delete;
  WebSocketWire& operator=(const WebSocketWire&) = delete;

  std::optional<std::size_t> write_some(std::string_view bytes) override {
    poll_io();
    if (write_broken_) return std::nullopt;
    if (writing_ || bytes.empty() || start_signal()) return 0;
    out_ = encode_message(protocol_, bytes);
    out_raw_ = bytes.size();
    writing_ = true;
    ws_->async_write(net::buffer(out_), [this](beast::error_code ec, std::size_t) {
      writing_ = false;
      out_raw_ = 0;
      if (ec) write_broken_ = true;
      start_signal();
    });
    return bytes.size();
  }

  void tell_plain_mode(bool on) override {
    if (!page_signals_) return;
    signal_ = plain_mode_signal(on);  // only the newest state matters
    start_signal();
  }

  std::optional<std::size_t> read_some(char* data, std::size_t size) override {
    if (arrived_.empty() && !reading_ && !read_broken_) start_read();
    poll_io();
    if (arrived_.empty()) {
      if (read_broken_) return std::nullopt;
      return 0;
    }
    const std::size_t n = std::min(size, arrived_.size());
    std::memcpy(data, arrived_.data(), n);
    arrived_.erase(0, n);
    return n;
  }

  bool wait(int timeout_ms, bool want_input, bool want_output) override {
    if (want_input && arrived_.empty() && !reading_ && !read_broken_) start_read();
    if ((want_input && (!arrived_.empty() || read_broken_)) || (want_output && !writing_)) return true;
    if (!reading_ && !writing_) {
      ::poll(nullptr, 0, timeout_ms);
      return true;
    }
    if (io_->stopped()) io_->restart();
    if (timeout_ms < 0) {
      io_->run_one();
    } else {
      io_->run_one_for(std::chrono::milliseconds(timeout_ms));
    }
    return true;  // what ran may have been a read: read_some tells
  }

  std::size_t in_flight() const override { return out_raw_ + unsent_in_socket(fd_); }

  void finish(Clock::time_point deadline) override {
    while (writing_ && run_until(deadline)) {
    }
    if (write_broken_ || read_broken_ || !ws_->is_open()) return;
    bool closed = false;
    // Beast answers the caller's close frame and then ends the TCP
    // connection from our side first.
    ws_->async_close(beast::websocket::close_code::normal, [&closed](beast::error_code) { closed = true; });
    while (!closed && run_until(deadline)) {
    }
  }

 private:
  // Sends the signal waiting, in a text message, when no message is on its
  // way; true when it went.
  bool start_signal() {
    if (writing_ || write_broken_ || !signal_) return false;
    out_ = std::move(*signal_);
    signal_.reset();
    writing_ = true;
    ws_->text(true);
    ws_->async_write(net::buffer(out_), [this](beast::error_code ec, std::size_t) {
      writing_ = false;
      ws_->text(sends_text(protocol_));
      if (ec) write_broken_ = true;
    });
    return true;
  }

  void start_read() {
    reading_ = true;
    ws_->async_read(in_, [this](beast::error_code ec, std::size_t) {
      reading_ = false;
      if (ec) {
        read_broken_ = true;
        return;
      }
      arrived_ += decode_message(protocol_, beast::buffers_to_string(in_.data()));
      in_.consume(in_.size());
      in_.shrink_to_fit();                 // a big message's room is not kept for the whole call
      if (arrived_.empty()) start_read();  // a message that carried nothing
    });
  }

  // The socket closes under the operations, which end with an error.
  void cut_off() {
    read_broken_ = true;
    write_broken_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

  void poll_io() {
    if (io_->stopped()) io_->restart();
    io_->poll();
  }

  // One step of the operations under way; false once deadline has passed.
  bool run_until(Clock::time_point deadline) {
    const int left = remaining_ms(deadline);
    if (left == 0) return false;
    if (io_->stopped()) io_->restart();
    io_->run_one_for(std::chrono::milliseconds(left));
    return true;
  }

  std::unique_ptr<net::io_context> io_;
  std::unique_ptr<WebSocketStream> ws_;
  int fd_;  // the TCP socket under it, for what the kernel still holds
  Subprotocol protocol_;
  const bool page_signals_;            // the page asked for them, and they can be told from bytes
  std::optional<std::string> signal_;  // not sent yet
  beast::flat_buffer in_;
  std::string arrived_;      // decoded, not read yet
  std::string out_;          // the message on its way
  std::size_t out_raw_ = 0;  // the bytes it carries
  bool reading_ = false;
  bool writing_ = false;
  bool read_broken_ = false;
  bool write_broken_ = false;
  ReadAllowance pings_;
};

}  // namespace

std::unique_ptr<ByteWire> make_websocket_wire(std::unique_ptr<net::io_context> io, std::unique_ptr<WebSocketStream> ws,
                                              Subprotocol protocol, bool page_signals) {
  return std::make_unique<WebSocketWire>(std::move(io), std::move(ws), protocol, page_signals);
}

}  // namespace pbhost::websocket
