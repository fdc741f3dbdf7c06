// The web transport's parts that need no network: which subprotocol is
// taken, how bytes ride in each, which files the page server gives and
// what it writes into the page, and a wire whose caller has gone.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/pbhost/caller/websocket/page_files.h"
#include "host/pbhost/caller/websocket/page_fill.h"
#include "host/pbhost/caller/websocket/page_signal.h"
#include "host/pbhost/caller/websocket/subprotocol.h"
#include "host/pbhost/caller/websocket/web_request.h"
#include "tests/support/scratch.h"

namespace pbhost::websocket {
namespace {

TEST(Subprotocol, TheBestOfThoseOfferedWhateverTheirOrder) {
  struct Case {
    std::string offered;
    std::optional<Subprotocol> taken;
  };
  const Case cases[] = {
      {"binary", Subprotocol::Binary},
      {"base64", Subprotocol::Base64},
      {"plain", Subprotocol::Plain},
      {"plain, base64", Subprotocol::Base64},
      {"base64,binary", Subprotocol::Binary},
      {" plain ,\tbinary ", Subprotocol::Binary},
      {"", std::nullopt},
      {"chat, superchat", std::nullopt},
      {"Binary", std::nullopt},
      {"binaryx, xbinary", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_subprotocol(c.offered), c.taken) << c.offered;
}

TEST(Subprotocol, EveryByteCrossesEachFormAndBackAndTheFormsAreWhatClientsSend) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (auto protocol : {Subprotocol::Binary, Subprotocol::Base64, Subprotocol::Plain}) {
    for (std::size_t n = 0; n <= 4; ++n) {
      const std::string bytes = all.substr(250 - n, n) + all;
      EXPECT_EQ(decode_message(protocol, encode_message(protocol, bytes)), bytes) << subprotocol_name(protocol);
    }
  }
  EXPECT_EQ(encode_message(Subprotocol::Base64, "Ann\r"), "QW5uDQ==");
  EXPECT_EQ(decode_message(Subprotocol::Base64, "QW5u\nDQ"), "Ann\r");  // padding and line breaks may be missing
  EXPECT_EQ(encode_message(Subprotocol::Plain, "\x82\xFF"), "\xC2\x82\xC3\xBF");
  // Characters past U+00FF have no byte: dropped, the rest kept.
  EXPECT_EQ(decode_message(Subprotocol::Plain,
                           "a\xE2\x82\xAC"
                           "b\xC3\xA9"),
            "ab\xE9");
  EXPECT_TRUE(sends_text(Subprotocol::Base64));
  EXPECT_FALSE(sends_text(Subprotocol::Binary));
}

// Found by fuzzing: the wire's end ran the io context until no work was
// left, and Beast keeps work that a caller's closed line never ends.
TEST(WebSocketWire, AWireWhoseCallerHasGoneEndsAtOnce) {
  const std::string close_frame("\x88\x82\x11\x22\x33\x44\x12\xca", 8);  // masked, code 1000
  for (const std::string& after : {std::string(), close_frame}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string request =
        "GET / HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
        after;
    ASSERT_EQ(::send(ends[1], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::shutdown(ends[1], SHUT_WR);
    auto web = read_web_request(ends[0]);
    ASSERT_TRUE(web && web->wants_websocket());
    auto wire = web->accept_websocket();
    web.reset();  // as the listener does: the request goes before the wire it gave
    ASSERT_TRUE(wire);
    char byte;
    while (wire->read_some(&byte, 1)) wire->wait(100, true, false);
    wire.reset();  // hung here for ever
    ::close(ends[1]);
  }
}

TEST(PageFiles, OnlyPlainNamesDirectlyInTheRoot) {
  test_support::TempDir scratch;
  const std::string root = scratch.str();
  std::ofstream(root + "/index.html") << "<p>page</p>";
  std::ofstream(root + "/logo.png") << "png";
  std::ofstream(root + "/notes.md") << "no type";
  std::ofstream(root + "/.hidden.html") << "hidden";
  std::filesystem::create_directory(root + "/sub");
  std::ofstream(root + "/sub/inner.html") << "inner";
  std::filesystem::create_symlink(root + "/index.html", root + "/link.html");
  const auto page = find_page_file(root, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(find_page_file(root, "/index.html?from=menu#top"));
  EXPECT_EQ(find_page_file(root, "/logo.png")->content_type, "image/png");
  for (const char* target : {"/notes.md", "/.hidden.html", "/sub/inner.html", "/link.html", "/../index.html",
                             "/%2e%2e/index.html", "index.html", "/nothing.html", "//index.html", ""}) {
    EXPECT_FALSE(find_page_file(root, target)) << target;
  }
}

TEST(PageFill, TheBoardsNameIsTheTitleAsHtmlTextOnce) {
  const std::string page = "<title>{{board-name}}</title><script>'{{board-name}}'</script>";
  EXPECT_EQ(
      filled_page(page, {"Caf\x82 & <Harbour> \"BBS\" 'n'"}),
      "<title>Caf\xC3\xA9 &amp; &lt;Harbour&gt; &quot;BBS&quot; &#39;n&#39;</title><script>'{{board-name}}'</script>");
  EXPECT_EQ(filled_page("<p>no mark</p>", {"Harbour"}), "<p>no mark</p>");
}

TEST(PageFill, PlainModeIsAskedOnlyByTheQuerysOwnField) {
  for (const char* target : {"/?mode=plain", "/?x=1&mode=plain", "/?mode=plain&x=1", "/?mode=plain#top"}) {
    EXPECT_TRUE(asks_plain_mode(target)) << target;
  }
  for (const char* target : {"/", "/mode=plain", "/?mode=plainer", "/?xmode=plain", "/?mode=full", "/#?mode=plain"}) {
    EXPECT_FALSE(asks_plain_mode(target)) << target;
  }
}

TEST(PageSignal, AskedByTheQuerysOwnFieldAndKeptApartFromBytesOnlyOnBinarySockets) {
  for (const char* target : {"/?signals=on", "/?mode=plain&signals=on", "/?signals=on&mode=plain"}) {
    EXPECT_TRUE(asks_page_signals(target)) << target;
  }
  for (const char* target : {"/", "/?signals=off", "/?signals=onx", "/?xsignals=on", "/#?signals=on", "/signals=on"}) {
    EXPECT_FALSE(asks_page_signals(target)) << target;
  }
  // base64 and plain carry the bytes in text messages: a signal there
  // could not be told from a screen's bytes, so none is sent.
  EXPECT_TRUE(carries_page_signals(Subprotocol::Binary));
  EXPECT_FALSE(carries_page_signals(Subprotocol::Base64));
  EXPECT_FALSE(carries_page_signals(Subprotocol::Plain));
  // JSON, as the page reads it.
  EXPECT_EQ(plain_mode_signal(true), R"({"plain":true})");
  EXPECT_EQ(plain_mode_signal(false), R"({"plain":false})");
}

}  // namespace
}  // namespace pbhost::websocket
