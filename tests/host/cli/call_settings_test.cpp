// SIGHUP gives the next call every key of [BOARD] anew: each key read at
// start, changed in the file, and seen in the settings of the next node
// after a reload; a file gone wrong keeps the last good ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/pbhost/cli/board_ini.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/service/call_settings.h"
#include "test_support.h"

namespace pbhost {
namespace {

using host_test::TempDir;
using host_test::write_file;

// One row for each key of the ini file. is_second gets the settings of a node and those of the
// server, as some keys end in one and some in the other. It must be false for the first line and
// true for the second: the test checks both, so a predicate that holds anyway would fail before
// the reload.
struct Key {
  const char* first;   // the line at start
  const char* second;  // the line after the reload
  std::function<bool(const NodeSettings&, const ServerSettings&)> is_second;
};

TEST(CallSettings, EveryBoardKeyReachesTheNextCallAfterAReload) {
  TempDir dir;
  // WELCOME names these files, but its row compares their contents, so both must exist before the
  // settings are read.
  write_file(dir / "one.ans", "one\r\n");
  write_file(dir / "two.ans", "two\r\n");
  const std::vector<Key> keys{
      {"NAME=One", "NAME=Two", [](const NodeSettings& n, const ServerSettings&) { return n.board.name == "Two"; }},
      {"WELCOME=one.ans", "WELCOME=two.ans",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.welcome == "two\r\n"; }},
      {"SCROLLER=-f 1", "SCROLLER=-f 2",
       [](const NodeSettings& n, const ServerSettings&) { return n.pex_args.back() == "2"; }},
      {"SYSOP=Ann", "SYSOP=Bob",
       [](const NodeSettings& n, const ServerSettings&) { return n.sysops == std::vector<std::string>{"Bob"}; }},
      {"TITLE_COLOUR=0x11", "TITLE_COLOUR=0x22",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.colours.title == 0x22; }},
      {"TEXT_COLOUR=0x11", "TEXT_COLOUR=0x22",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.colours.text == 0x22; }},
      {"KEY_COLOUR=0x11", "KEY_COLOUR=0x22",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.colours.key == 0x22; }},
      {"PROMPT_COLOUR=0x11", "PROMPT_COLOUR=0x22",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.colours.prompt == 0x22; }},
      {"STATUS_COLOUR=0x11", "STATUS_COLOUR=0x22",
       [](const NodeSettings& n, const ServerSettings&) { return n.board.colours.status == 0x22; }},
      {"IDLE_MINUTES=1", "IDLE_MINUTES=2",
       [](const NodeSettings& n, const ServerSettings&) { return n.idle_minutes == 2; }},
      {"LOGON_SECONDS=1", "LOGON_SECONDS=2",
       [](const NodeSettings& n, const ServerSettings&) { return n.logon_seconds == 2; }},
      {"KEY_RATE=1", "KEY_RATE=2", [](const NodeSettings& n, const ServerSettings&) { return n.key_rate == 2; }},
      // The listener's own: what admits the next call.
      {"MAX_PER_ADDRESS=1", "MAX_PER_ADDRESS=2",
       [](const NodeSettings&, const ServerSettings& s) { return s.max_per_address == 2; }},
      {"RATE_CONNECTS=1", "RATE_CONNECTS=2",
       [](const NodeSettings&, const ServerSettings& s) { return s.rate_connects == 2; }},
      {"RATE_SECONDS=1", "RATE_SECONDS=2",
       [](const NodeSettings&, const ServerSettings& s) { return s.rate_seconds == 2; }},
      {"RATE_BLOCK_MINUTES=1", "RATE_BLOCK_MINUTES=2",
       [](const NodeSettings&, const ServerSettings& s) { return s.rate_block_minutes == 2; }},
  };
  // Writes the whole file anew from one column of the table. The pointer to member picks the
  // column, so both versions hold the same keys in the same order and differ only in their values.
  const auto board = [&](const char* Key::*line) {
    std::string text = "[BOARD]\r\n";
    for (const auto& key : keys) text += std::string(key.*line) + "\r\n";
    write_file(dir / "glidran.ini", text);
  };
  // What the command line would have given. Two nodes are set because the test asks for the
  // settings of node 2.
  ServerSettings base;
  base.board_ini = dir.file("glidran.ini");
  base.nodes = 2;
  base.pex_args = {"-s", "/srv/lib"};
  CallSettings settings(base, read_board_settings);
  board(&Key::first);
  ASSERT_TRUE(settings.load());
  for (const auto& key : keys) {
    EXPECT_FALSE(key.is_second(node_options(settings.current(), 2), settings.current())) << key.first;
  }

  board(&Key::second);
  settings.reload();
  // Taken after the reload, so it stands for a call that comes in later. The rows for the listener
  // look at settings.current() instead.
  const ServerSettings next = node_options(settings.current(), 2);
  for (const auto& key : keys) EXPECT_TRUE(key.is_second(next, settings.current())) << key.second;
  // SCROLLER adds to these arguments and does not replace them: "-s" is still first while its row
  // finds "2" at the end.
  EXPECT_EQ(next.pex_args.front(), "-s") << "the command line's arguments stay in front";

  // NAME=Three is good by itself and stands before the bad KEY_RATE. That the name is still Two
  // shows that a file is taken whole or not at all, not key by key up to the error.
  write_file(dir / "glidran.ini", "[BOARD]\r\nNAME=Three\r\nKEY_RATE=fast\r\n");
  settings.reload();
  EXPECT_EQ(settings.current().board.name, "Two") << "a file gone wrong keeps the last good settings";
}

}  // namespace
}  // namespace pbhost
