// A WebSocket caller of the tests' own, on Boost.Beast's client side: it
// offers subprotocols, sends and receives the telnet byte stream in the
// form agreed, and can break the protocol on purpose.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class WebCaller {
 public:
  struct Options {
    std::vector<std::string> subprotocols;                     // offered, in this order
    std::vector<std::pair<std::string, std::string>> headers;  // more request headers
    std::string target = "/";
  };
  // A text message on a binary socket: the board's signal to its page, and
  // how much of the stream had come before it.
  struct Signal {
    std::string text;
    std::size_t after;
  };
  WebCaller(int port, const Options& options);
  ~WebCaller();
  WebCaller(const WebCaller&) = delete;
  WebCaller& operator=(const WebCaller&) = delete;

  // The handshake's outcome: the HTTP status of the answer (101 when it
  // worked) and the subprotocol named in it.
  int status() const { return status_; }
  const std::string& subprotocol() const { return subprotocol_; }

  // Sends bytes in the agreed form (binary, base64 text or plain text).
  void send(const std::string& bytes);
  // Sends bytes as they are in a text message, whatever was agreed.
  void send_text(const std::string& bytes);
  // Sends bytes in fragments of n bytes, with a ping between them.
  void send_fragmented(const std::string& bytes, std::size_t n);
  // Raw bytes on the TCP connection, past the WebSocket layer.
  void send_raw(const std::string& bytes);
  // Reads messages until the stream holds text (decoded), or time is up.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // More than had bytes received in all.
  bool wait_for_more(std::size_t had, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Reads until the server ends the connection; its close code, 0 for
  // none (the TCP connection just ended), -1 when it did not end in time.
  int wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool name_prompt_then_menu(const std::string& name);

  const std::string& received() const { return stream_; }  // decoded bytes so far
  bool last_was_text() const { return last_text_; }
  const std::vector<Signal>& signals() const { return signals_; }
  // Reads messages until count signals have come, or time is up.
  bool wait_for_signals(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15));
  int pongs() const { return pongs_; }

 private:
  struct State;
  void start_reading();
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  std::unique_ptr<State> state_;
  int status_ = 0;
  std::string subprotocol_;
  std::string stream_;
  std::vector<Signal> signals_;
  bool last_text_ = false;
  bool closed_ = false;
  int pongs_ = 0;
};

// One plain HTTP/1.1 request; the whole answer as the server sent it.
std::string http_exchange(int port, const std::string& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace e2e
