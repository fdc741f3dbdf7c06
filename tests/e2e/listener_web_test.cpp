// The web listener as browsers and browser terminals meet it, with a
// WebSocket client of the tests' own: the page, the handshake and each
// subprotocol, fragments, broken frames and requests, and callers behind
// a trusted proxy (X-Forwarded-For, and the PROXY protocol on telnet).
#include <gtest/gtest.h>

#include <regex>

#include "e2e_support.h"
#include "node_server.h"
#include "web_caller.h"

namespace e2e {
namespace {

class ListenerWeb : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
};

std::vector<std::string> web_listen(std::vector<std::string> more = {}) {
  std::vector<std::string> args{"--listen-web", "127.0.0.1:0", "--web-root", GLIDRAN_WEB_ROOT};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(ListenerWeb, ThePageIsServedAndEndsWithNoCallWhileOtherPathsAndMethodsAreAnswered) {
  // A node for each request: one may still be ending when the next comes.
  NodeServer server(scratch, library, 10, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  const std::string page = http_exchange(server.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 200);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.find("new Terminal("), std::string::npos) << "xterm.js is in the page";
  EXPECT_TRUE(server.wait_log("why=no-call")) << server.log();
  EXPECT_EQ(server.log().find("logoff"), std::string::npos) << server.log();

  struct Case {
    std::string request;
    std::string status;
  };
  const std::vector<Case> cases{
      {"GET /index.html?v=1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /nothing.js HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /../web-root/index.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /.hidden.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      // A WebSocket request that lacks its key: Beast refuses the handshake.
      {"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    const std::string answer = http_exchange(server.port(), c.request);
    EXPECT_EQ(answer.substr(0, c.status.size()), c.status) << c.request.substr(0, 60) << "\n" << answer.substr(0, 200);
  }

  // HEAD: the headers GET gets, its length included, and no body.
  for (const std::string target : {"/", "/nothing.js"}) {
    const std::string get = http_exchange(server.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string head = http_exchange(server.port(), "HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto headers_end = get.find("\r\n\r\n");
    ASSERT_NE(headers_end, std::string::npos) << get.substr(0, 200);
    EXPECT_EQ(head, get.substr(0, headers_end + 4)) << target;
  }
  const std::string refused = http_exchange(server.port(), "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_NE(refused.find("Allow: GET, HEAD\r\n"), std::string::npos) << refused;
}

TEST_F(ListenerWeb, ARefusedHandshakeFreesItsNodeWhenTheClientHasGone) {
  NodeServer server(scratch, library, 1, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  const std::string upgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::vector<std::pair<std::string, std::string>> cases{
      {upgrade + "Sec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400"},
      {upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n", "HTTP/1.1 426"},
  };
  const auto closed = [&] {
    const std::string log = server.log();
    std::size_t count = 0;
    for (auto at = log.find("closed peer="); at != std::string::npos; at = log.find("closed peer=", at + 1)) ++count;
    return count;
  };
  for (const auto& [request, status] : cases) {
    const std::size_t before = closed();
    const std::string answer = http_exchange(server.port(), request);
    EXPECT_EQ(answer.substr(0, status.size()), status) << answer.substr(0, 200);
    // It used to hold the node for the whole handshake time (5 s).
    EXPECT_TRUE(wait_until([&] { return closed() > before; }, std::chrono::seconds(2))) << server.log();
  }
}

TEST_F(ListenerWeb, ACallerWhoSendsNoRequestLosesTheNodeWithinTheBound) {
  NodeServer server(scratch, library, 1, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = http_exchange(server.port(), "", std::chrono::seconds(10));
  EXPECT_EQ(answer, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(server.wait_log("why=no-call")) << server.log();
}

// Each subprotocol a browser terminal may offer: the one we answer, the
// kind of message our stream comes in, and a log-on typed in the same form.
TEST_F(ListenerWeb, EachSubprotocolIsAnsweredAndCarriesTheStreamBothWays) {
  NodeServer server(scratch, library, 2, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  struct Case {
    std::vector<std::string> offered;
    std::string answered;
    bool text;
  };
  const std::vector<Case> cases{
      {{"binary"}, "binary", false},
      {{"base64"}, "base64", true},
      {{"plain"}, "plain", true},
      {{"plain", "base64", "binary"}, "binary", false},
      {{"plain", "base64"}, "base64", true},
      {{}, "", false},
  };
  const std::string opening{'\xFF', '\xFB', '\x01'};  // IAC WILL ECHO, decoded
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answered.empty() ? "none offered" : c.answered);
    WebCaller caller(server.port(), {c.offered, {}});
    ASSERT_EQ(caller.status(), 101);
    EXPECT_EQ(caller.subprotocol(), c.answered);
    ASSERT_TRUE(caller.wait_for(opening)) << caller.received();
    EXPECT_EQ(caller.received().rfind(opening, 0), 0u);
    EXPECT_EQ(caller.last_was_text(), c.text);
    // A CP437 letter in the name crosses each form as one byte.
    ASSERT_TRUE(caller.name_prompt_then_menu("Ren\x82")) << caller.received();
    EXPECT_NE(caller.received().find("Welcome, Ren\x82!"), std::string::npos);
    caller.send("q");
    EXPECT_TRUE(caller.wait_for("Goodbye")) << caller.received();
    EXPECT_EQ(caller.wait_closed(), 1000) << "a close handshake, normal closure";
  }
  EXPECT_TRUE(server.wait_log("why=quit")) << server.log();
}

TEST_F(ListenerWeb, PlainModeIsSignalledBesideTheStreamOnlyToAPageThatAskedOnABinarySocket) {
  NodeServer server(scratch, library, 3, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  WebCaller page(server.port(), {{"binary"}, {}, "/?signals=on"});
  ASSERT_TRUE(page.name_prompt_then_menu("Pia")) << page.received();
  page.send("p");
  ASSERT_TRUE(page.wait_for("Plain text is on")) << page.received();
  ASSERT_EQ(page.signals().size(), 1u);
  EXPECT_EQ(page.signals()[0].text, R"({"plain":true})");
  // Told before the screen that says so: a screen reader reads that too.
  EXPECT_LE(page.signals()[0].after, page.received().find("Plain text is on"));
  page.send("p");
  ASSERT_TRUE(page.wait_for_signals(2)) << page.received();
  ASSERT_EQ(page.signals().size(), 2u);
  EXPECT_EQ(page.signals()[1].text, R"({"plain":false})");
  EXPECT_EQ(page.received().find("plain\":"), std::string::npos) << "nothing of it in the stream";

  // A terminal that did not ask, and one whose bytes ride in text
  // messages, where a signal could not be told from them, get none.
  using Offer = std::pair<std::string, std::string>;  // subprotocol, target
  for (const auto& [offered, target] : {Offer{"binary", "/"}, Offer{"base64", "/?signals=on"}}) {
    SCOPED_TRACE(offered + " " + target);
    WebCaller other(server.port(), {{offered}, {}, target});
    ASSERT_TRUE(other.name_prompt_then_menu("Quin")) << other.received();
    other.send("p");
    ASSERT_TRUE(other.wait_for("Plain text is on")) << other.received();
    EXPECT_TRUE(other.signals().empty());
    EXPECT_EQ(other.received().find("plain\":"), std::string::npos);
    other.send("q");
    EXPECT_TRUE(other.wait_for("Goodbye")) << other.received();
  }
}

TEST_F(ListenerWeb, AMessageInFragmentsWithAPingBetweenIsOneMessageAndTextMessagesCountToo) {
  NodeServer server(scratch, library, 1, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  WebCaller caller(server.port(), {{"binary"}, {}});
  ASSERT_TRUE(caller.wait_for("What is your name?")) << caller.received();
  caller.send_fragmented("Fragmented Fred\r", 3);
  EXPECT_TRUE(caller.wait_for("Welcome, Fragmented Fred!")) << caller.received();
  EXPECT_GE(caller.pongs(), 1);
  caller.send_text("b");
  EXPECT_TRUE(caller.wait_for("You chose Bulletins")) << caller.received();
}

// Frames no client may send: the node drops the caller with the close
// code the protocol names, and the server takes the next caller.
TEST_F(ListenerWeb, BrokenFramesEndTheCallWithTheRightCloseCode) {
  NodeServer server(scratch, library, 1, web_listen());
  ASSERT_TRUE(server.started()) << server.log();
  const auto masked = [](unsigned char first, const std::string& payload) {
    std::string frame{static_cast<char>(first)};
    frame += static_cast<char>(0x80 | payload.size());  // under 126 bytes
    const char key[4] = {1, 2, 3, 4};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
  };
  struct Case {
    std::string what;
    std::string bytes;
    int code;
  };
  std::string too_big{'\x82', '\xFF'};  // 64-bit length: 1 MiB, masked
  too_big += std::string{0, 0, 0, 0, 0, 0x10, 0, 0} + std::string(4, '\0');
  const std::vector<Case> cases{
      {"an unmasked frame", std::string{'\x82', '\x01', 'a'}, 1002}, {"a reserved opcode", masked(0x83, "a"), 1002},
      {"text that is not UTF-8", masked(0x81, "\xC3\x28"), 1007},    {"a message over the limit", too_big, 1009},
      {"a continuation with no message", masked(0x80, "a"), 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebCaller caller(server.port(), {{"binary"}, {}});
    ASSERT_EQ(caller.status(), 101) << server.log();
    ASSERT_TRUE(caller.wait_for("What is your name?")) << caller.received();
    caller.send_raw(c.bytes);
    EXPECT_EQ(caller.wait_closed(), c.code);
    // The call has ended, holding no node, before the next case.
    EXPECT_TRUE(wait_until([&] {
      const std::string log = server.log();
      const std::regex ended("closed peer=\\S+ transport=web why=dropped");
      return std::distance(std::sregex_iterator(log.begin(), log.end(), ended), std::sregex_iterator()) ==
             static_cast<long>(&c - cases.data() + 1);
    })) << server.log();
  }
}

TEST_F(ListenerWeb, XForwardedForFromAnyoneElseIsNotBelieved) {
  NodeServer server(scratch, library, 3, web_listen({"--max-per-address", "1", "--trusted-proxy", "10.0.0.0/8"}));
  ASSERT_TRUE(server.started()) << server.log();
  WebCaller caller(server.port(), {{"binary"}, {{"X-Forwarded-For", "203.0.113.5"}}});
  ASSERT_TRUE(caller.name_prompt_then_menu("Mallory")) << caller.received();
  EXPECT_TRUE(server.wait_log("logon node=1 peer=127.0.0.1:")) << server.log();
  EXPECT_EQ(server.log().find("203.0.113.5"), std::string::npos) << server.log();
  // Their own address counts for the limit.
  WebCaller again(server.port(), {{"binary"}, {{"X-Forwarded-For", "203.0.113.6"}}});
  EXPECT_EQ(again.status(), 503);
}

TEST_F(ListenerWeb, XForwardedForFromATrustedProxyNamesTheCallerAndCountsForTheLimit) {
  NodeServer server(scratch, library, 5,
                    web_listen({"--max-per-address", "1", "--trusted-proxy", "127.0.0.0/8", "--trusted-proxy", "::1",
                                "--deny", "192.0.2.0/24"}));
  ASSERT_TRUE(server.started()) << server.log();
  // The proxy's own address is the nearest entry: the one left of it is the caller.
  WebCaller ann(server.port(), {{"binary"}, {{"X-Forwarded-For", "198.51.100.1, 203.0.113.5, 127.0.0.9"}}});
  ASSERT_TRUE(ann.name_prompt_then_menu("Ann")) << ann.received() << server.log();
  EXPECT_TRUE(server.wait_log("forwarded peer=203.0.113.5 transport=web via=127.0.0.1:")) << server.log();
  EXPECT_TRUE(server.wait_log("logon node=1 peer=203.0.113.5 transport=web")) << server.log();

  // A second caller from that address is over the limit; one from another is not.
  WebCaller again(server.port(), {{"binary"}, {{"X-Forwarded-For", "203.0.113.5"}}});
  EXPECT_EQ(again.status(), 503);
  EXPECT_TRUE(server.wait_log("refused peer=203.0.113.5 transport=web why=address-limit")) << server.log();
  WebCaller bob(server.port(), {{"binary"}, {{"X-Forwarded-For", "203.0.113.6"}}});
  EXPECT_TRUE(bob.name_prompt_then_menu("Bob")) << bob.received();
  // Many callers through the one proxy are not its address's calls.
  WebCaller carol(server.port(), {{"binary"}, {{"X-Forwarded-For", "2001:db8::7"}}});
  EXPECT_TRUE(carol.name_prompt_then_menu("Carol")) << carol.received();

  // The deny ranges meet the caller the proxy names.
  WebCaller denied(server.port(), {{"binary"}, {{"X-Forwarded-For", "192.0.2.9"}}});
  EXPECT_EQ(denied.status(), 503);
  EXPECT_TRUE(server.wait_log("peer=192.0.2.9 transport=web why=denied")) << server.log();

  ann.send("q");
  ASSERT_TRUE(ann.wait_for("Goodbye")) << ann.received();
  EXPECT_TRUE(server.wait_log("logoff node=1 peer=203.0.113.5 transport=web")) << server.log();
}

TEST_F(ListenerWeb, TheRateBlockMeetsTheCallerATrustedProxyNames) {
  NodeServer server(scratch, library, 6,
                    web_listen({"--listen", "127.0.0.1:0", "--trusted-proxy", "127.0.0.1", "--rate-connects", "3",
                                "--max-per-address", "6"}));
  ASSERT_TRUE(server.started()) << server.log();
  const int telnet = server.port_of("telnet");
  const auto proxied = [&](const char* caller) {
    auto call = std::make_unique<RawCaller>(telnet);
    call->send("PROXY TCP4 " + std::string(caller) + " 192.0.2.1 5555 23\r\n");
    return call;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(proxied("198.51.100.7")->wait_for("What is your name?")) << i;
  const auto blocked = proxied("198.51.100.7");
  EXPECT_TRUE(blocked->wait_for("Too many calls from your address: please call again")) << blocked->text();
  EXPECT_TRUE(server.wait_log("block-start peer=198.51.100.7 ")) << server.log();
  EXPECT_TRUE(server.wait_log("refused peer=198.51.100.7 transport=telnet why=rate-block")) << server.log();
  EXPECT_TRUE(proxied("198.51.100.8")->wait_for("What is your name?")) << "another caller through the same proxy";

  // Web connections count as shares of a call, named by X-Forwarded-For.
  int refused = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string answer =
        http_exchange(server.port_of("web"), "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.5\r\n\r\n");
    if (answer.rfind("HTTP/1.1 503", 0) == 0) ++refused;
  }
  EXPECT_GT(refused, 0) << server.log();
  EXPECT_TRUE(server.wait_log("block-start peer=203.0.113.5 ")) << server.log();
}

TEST_F(ListenerWeb, AProxyHeaderOnTelnetNamesTheCallerOnlyFromATrustedProxy) {
  NodeServer server(scratch, library, 4,
                    {"--listen", "127.0.0.1:0", "--trusted-proxy", "127.0.0.1", "--max-per-address", "1"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller v1(server.port());
  v1.send("PROXY TCP4 198.51.100.7 192.0.2.1 5555 23\r\n");
  ASSERT_TRUE(v1.log_on("Vera")) << v1.text();
  EXPECT_TRUE(server.wait_log("logon node=1 peer=198.51.100.7:5555 transport=telnet")) << server.log();

  // Version 2, TCP over IPv6, with an extension after the addresses.
  std::string v2_header("\r\n\r\n\0\r\nQUIT\n\x21\x21", 14);
  std::string body(16, '\0');
  body[0] = '\x20';
  body[1] = '\x01';
  body[2] = '\x0d';
  body[3] = '\xb8';
  body[15] = '\x09';                           // 2001:db8::9
  body += std::string(16, '\0');               // destination
  body += std::string("\x12\x34\x00\x17", 4);  // ports 4660, 23
  body += std::string("\x04\x00\x01X", 4);     // a TLV we skip
  v2_header += static_cast<char>(body.size() >> 8);
  v2_header += static_cast<char>(body.size() & 0xFF);
  RawCaller v2(server.port());
  v2.send(v2_header + body);
  ASSERT_TRUE(v2.log_on("Wes")) << v2.text();
  EXPECT_TRUE(server.wait_log("logon node=2 peer=[2001:db8::9]:4660 transport=telnet")) << server.log();

  // A direct caller from an address that is no proxy of ours: the header
  // is only their typing, and their own address counts.
  RawCaller direct(server.port(), "127.0.0.2");
  direct.send("PROXY TCP4 198.51.100.8 192.0.2.1 5555 23\r\n");
  ASSERT_TRUE(direct.wait_for("Select an option")) << direct.text();
  EXPECT_TRUE(server.wait_log("logon node=3 peer=127.0.0.2:")) << server.log();
  EXPECT_EQ(server.log().find("forwarded peer=198.51.100.8"), std::string::npos) << server.log();

  // A broken header from the proxy ends that call, with no node lost.
  RawCaller broken(server.port());
  broken.send("PROXY TCP4 not-an-address\r\n");
  EXPECT_TRUE(broken.wait_closed()) << broken.text();
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.1:")) << server.log();
  EXPECT_TRUE(server.wait_log("why=bad-proxy-header")) << server.log();
}

}  // namespace
}  // namespace e2e
