// One HTTP request of the web listener: read whole and bounded, then
// answered with the page, refused, or made a WebSocket.
#include "host/pbhost/caller/websocket/web_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/scratch.h"
#include "tests/support/tcp_pair.h"

namespace pbhost::websocket {
namespace {

using test_support::ServerThread;
using test_support::TcpPair;
using test_support::TempDir;
using test_support::write_file;

constexpr char kUpgrade[] =
    "GET /call HTTP/1.1\r\nHost: bbs\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Protocol: binary\r\nX-Forwarded-For: 192.0.2.7\r\n\r\n";

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

TEST(WebRequest, ABrowserTerminalAsksToBecomeACaller) {
  TcpPair pair;
  pair.client_send(kUpgrade);
  const auto request = read_web_request(pair.release_server());
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->wants_websocket());
  EXPECT_EQ(request->summary(), "GET /call");
  EXPECT_EQ(request->header("x-forwarded-for"), "192.0.2.7");  // names in any case
  EXPECT_EQ(request->header("Cookie"), "");
  // The handshake itself is the e2e tests' (listener_web_test): a wire
  // made here would take the WebSocket's 150 s ping timer to go.
}

// HTTP lets a value hold tabs; the log and the proxies' parsers see spaces.
TEST(WebRequest, ATabInsideAHeadersValueIsASpace) {
  TcpPair pair;
  pair.client_send("GET / HTTP/1.1\r\nHost: bbs\r\nUser-Agent: a\t\tb\r\n\r\n");
  const auto request = read_web_request(pair.release_server());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->header("User-Agent"), "a  b");
}

TEST(WebRequest, APageRequestGetsThePageOrA404) {
  const TempDir root;
  write_file(root / "index.html", "<p>terminal</p>");
  struct Case {
    const char* request;
    const char* status;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: bbs\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /../etc/passwd HTTP/1.1\r\nHost: bbs\r\n\r\n", "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TcpPair pair;
    pair.client_send(c.request);
    const auto request = read_web_request(pair.release_server());
    ASSERT_NE(request, nullptr);
    EXPECT_FALSE(request->wants_websocket());
    // The answer waits for the browser to close after it: served aside.
    std::optional<std::string> answer;
    {
      const ServerThread server(pair, [&] { request->answer_with_page(root.str(), {}); });
      answer = pair.client_read(2000);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(status_line(*answer), c.status) << *answer;
  }
}

TEST(WebRequest, NoRequestOrNotHttpGivesNoRequest) {
  {
    TcpPair silent;  // connects and says nothing: let go within a second or so
    EXPECT_EQ(read_web_request(silent.release_server()), nullptr);
  }
  TcpPair garbage;
  garbage.client_send("HELLO THERE\r\n\r\n");
  std::unique_ptr<WebRequest> request;
  std::optional<std::string> answer;
  {
    const ServerThread server(garbage, [&] { request = read_web_request(garbage.release_server()); });
    answer = garbage.client_read(2000);
  }
  EXPECT_EQ(request, nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_line(*answer), "HTTP/1.1 400 Bad Request");
}

TEST(WebRequest, ARefusalIsA503WithTheTextAndNoKeepAlive) {
  const std::string response = refusal_response("All nodes are busy.");
  EXPECT_EQ(status_line(response), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos) << response;
  EXPECT_EQ(response.substr(response.size() - 21), "All nodes are busy.\r\n");

  TcpPair pair;
  pair.client_send("GET / HTTP/1.1\r\nHost: bbs\r\n\r\n");
  const auto request = read_web_request(pair.release_server());
  ASSERT_NE(request, nullptr);
  std::optional<std::string> answer;
  {
    const ServerThread server(pair, [&] { request->refuse("Please call again later."); });
    answer = pair.client_read(2000);
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_line(*answer), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(answer->find("Please call again later."), std::string::npos);
}

}  // namespace
}  // namespace pbhost::websocket
