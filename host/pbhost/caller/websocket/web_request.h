// One HTTP/1.1 request from a caller of the web listener, read within a
// bound of time and size: a browser asking for the terminal page, or a
// browser terminal asking to become a caller (an Upgrade: websocket on any
// path). The request is read first, so that whoever serves the call can
// still refuse it once it knows who is calling.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/pbhost/caller/websocket/page_fill.h"
#include "host/pbhost/caller/wire/byte_wire.h"

namespace pbhost::websocket {

class WebRequest {
 public:
  struct State;
  explicit WebRequest(std::unique_ptr<State> state);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  bool wants_websocket() const;
  // A header of the request, empty when absent; the tabs HTTP allows
  // inside a value are given as spaces, so that no log line holds one.
  std::string header(std::string_view name) const;
  // What the log calls the request: "GET /".
  std::string summary() const;
  // The request's target, as in "/?mode=plain".
  std::string target() const;

  // The page's files (404 for anything else), the page filled in with
  // facts; HEAD gets the same headers without the body. The connection
  // then ends.
  void answer_with_page(const std::string& web_root, const PageFacts& facts);
  // 503 with text; the connection then ends.
  void refuse(std::string_view text);
  // The WebSocket handshake, answering with the subprotocol chosen from
  // those offered; nullptr when it fails (Beast has answered the client).
  // The wire takes the request's I/O over: the request must go first.
  std::unique_ptr<ByteWire> accept_websocket();

 private:
  std::unique_ptr<State> state_;
};

// Takes fd over. nullptr when no whole request came in time, or it was
// not HTTP (answered 400 where it could be).
std::unique_ptr<WebRequest> read_web_request(int fd);

// The whole response a caller who cannot be taken gets (a 503), for a
// listener that must not wait to read their request first.
std::string refusal_response(std::string_view text);

}  // namespace pbhost::websocket
