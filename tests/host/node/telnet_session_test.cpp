// A whole session for a telnet caller: what the client says about its
// terminal decides the bytes it gets, and a small window is told so.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/pbhost/caller/telnet/telnet_codes.h"
#include "host/pbhost/node/session.h"
#include "test_support.h"
#include "tests/support/tcp_pair.h"

namespace pbhost {
namespace {

using namespace telnet;
using host_test::built;
using host_test::TempDir;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string terminal_type_is(std::string_view name) {
  return bytes({kIac, kWill, kOptTerminalType, kIac, kSb, kOptTerminalType, kTtypeIs}) + std::string(name) +
         bytes({kIac, kSe});
}

std::string window_is(int cols, int rows) {
  return bytes({kIac, kWill, kOptNaws, kIac, kSb, kOptNaws, 0, cols, 0, rows, kIac, kSe});
}

// Runs the fixture PEX with ops for a client that first sends client_says;
// everything the client receives.
std::string session_for(const std::string& client_says, const std::vector<std::string>& ops,
                        std::optional<term::Charset> charset = std::nullopt) {
  TempDir dir;
  NodeSettings options;
  options.host_dir = dir.str() + "/";
  options.virtual_clock = true;
  options.charset = charset;
  options.pex_path = built("host_fixture.pex");
  options.pex_args = ops;
  test_support::TcpPair pair;
  pair.client_send(client_says);
  test_support::ServerThread node(pair, [&options, server = pair.release_server()] {
    const auto connection = open_telnet_connection(server, {});
    run_session(options, *connection);
  });
  return pair.client_read_to_end(10000);
}

bool has(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

TEST(TelnetSession, TheTerminalTypePicksTheCharacterSetAndTheCommandLineOverridesIt) {
  struct Case {
    const char* what;
    std::string client_says;
    std::optional<term::Charset> charset;
    std::string glyph;  // a CP437 box corner as it arrives
  };
  const std::string no_type = bytes({kIac, kWont, kOptTerminalType, kIac, kWont, kOptNaws});
  const Case cases[] = {
      {"a Unix terminal", terminal_type_is("XTERM-256COLOR"), std::nullopt, "\xE2\x95\x94"},
      {"a BBS terminal", terminal_type_is("ANSI-BBS"), std::nullopt, "\xC9"},
      {"no terminal type", no_type, std::nullopt, "\xC9"},
      {"--charset", terminal_type_is("xterm"), term::Charset::Cp437, "\xC9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string received = session_for(c.client_says, {"print:<\\xc9>"}, c.charset);
    EXPECT_TRUE(has(received, "<" + c.glyph + ">"));
  }
  // CP437's last glyph is the byte telnet escapes. It is a blank, so it
  // goes out only where it shows: on a background of its own.
  EXPECT_TRUE(has(session_for(no_type, {"color:23", "print:<\\xff>"}), "<\xFF\xFF>"));
}

TEST(TelnetSession, ASmallWindowIsToldOnceAndTheCallerGoesOnWithAKey) {
  const std::string received =
      session_for(window_is(60, 20) + bytes({kIac, kWont, kOptTerminalType}) + "x", {"print:after"});
  const auto notice = received.find("This board needs 80x25; your window is 60x20. Press a key.");
  ASSERT_NE(notice, std::string::npos);
  const auto after = received.find("after");
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(notice, after);
  EXPECT_TRUE(has(received, "\x1b[?7l"));

  const std::string big = session_for(window_is(132, 50) + bytes({kIac, kWont, kOptTerminalType}), {"print:after"});
  EXPECT_FALSE(has(big, "This board needs"));
}

TEST(TelnetSession, TheCallerDroppingTheLineEndsTheRunAndTheLogOffIsAnnounced) {
  TempDir dir, events;
  NodeSettings options;
  options.host_dir = dir.str() + "/";
  options.nodes = 2;
  options.user = "Ann";
  options.drives = {{'G', events.str()}};
  options.pex_path = built("host_fixture.pex");
  options.pex_args = {"print:waiting", "waitkey", "print:never"};
  test_support::TcpPair pair;
  int status = -1;
  test_support::ServerThread node(pair, [&, server = pair.release_server()] {
    const auto connection = open_telnet_connection(server, {});
    status = run_session(options, *connection);
  });
  std::string received;
  while (!has(received, "waiting")) {
    const auto part = pair.client_read(5000, 1);
    ASSERT_TRUE(part && !part->empty()) << "the PEX never ran";
    received += *part;
  }
  node.join();  // the caller hangs up
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(events / "LOGOFF1.2"));
}

}  // namespace
}  // namespace pbhost
