// The web transport's parts that need no network: which subprotocol is
// taken, how bytes ride in each, which files the page server gives and
// what it writes into the page.
#include <gtest/gtest.h>

#include <fstream>

#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/caller/websocket/page_files.h"
#include "host/pbhost/caller/websocket/page_fill.h"
#include "host/pbhost/caller/websocket/page_signal.h"
#include "host/pbhost/caller/websocket/subprotocol.h"
#include "tests/support/scratch.h"

namespace pbhost::websocket {
namespace {

TEST(Subprotocol, TheBestOfThoseOfferedWhateverTheirOrder) {
  struct Case {
    std::string offered;
    std::optional<Subprotocol> taken;
  };
  const Case cases[] = {
      {"binary", Subprotocol::Binary},         {"base64", Subprotocol::Base64},
      {"plain", Subprotocol::Plain},           {"plain, base64", Subprotocol::Base64},
      {"base64,binary", Subprotocol::Binary},  {" plain ,\tbinary ", Subprotocol::Binary},
      {"", std::nullopt},                      {"chat, superchat", std::nullopt},
      {"Binary", std::nullopt},                {"binaryx, xbinary", std::nullopt},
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
  EXPECT_EQ(decode_message(Subprotocol::Plain, "a\xE2\x82\xAC" "b\xC3\xA9"), "ab\xE9");
  EXPECT_TRUE(sends_text(Subprotocol::Base64));
  EXPECT_FALSE(sends_text(Subprotocol::Binary));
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
  EXPECT_EQ(filled_page(page, {"Caf\x82 & <Harbour> \"BBS\" 'n'"}),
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

TEST(CallerHosts, TheLimitCountsEveryNodeOfAnAddressGroupButTheOneAsking) {
  CallerHosts hosts(4);
  hosts.set(1, "203.0.113.5", "203.0.113.5:1000");
  hosts.set(2, "203.0.113.5", "203.0.113.5");
  hosts.set(3, "198.51.100.1", "198.51.100.1:3");
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 2);
  EXPECT_EQ(hosts.calls_from("203.0.113.5", 2), 1);
  EXPECT_TRUE(within_address_limit(hosts, "203.0.113.5", 2, 2));
  EXPECT_FALSE(within_address_limit(hosts, "203.0.113.5", 2));
  EXPECT_EQ(hosts.peer(1), "203.0.113.5:1000");
  hosts.clear(1);
  EXPECT_EQ(hosts.peer(1), std::nullopt);
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 1);
  // Node numbers the table does not have change nothing.
  hosts.set(0, "203.0.113.5", "x");
  hosts.set(5, "203.0.113.5", "x");
  EXPECT_EQ(hosts.calls_from("203.0.113.5"), 1);
  EXPECT_EQ(hosts.peer(5), std::nullopt);
}

}  // namespace
}  // namespace pbhost::websocket
