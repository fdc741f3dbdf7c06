#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pbhost/options.h"

namespace pbhost {
namespace {

ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "pbhost");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(HostOptions, DefaultsAndThePexCommandLine) {
  const auto parsed = parse({"mod.pex", "-x", "5", "--node", "3"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const HostOptions& o = *parsed.options;
  EXPECT_EQ(o.node, 1);
  EXPECT_EQ(o.nodes, 1);
  EXPECT_EQ(o.host_dir.back(), '/');
  EXPECT_EQ(o.event_dir, "g:\\");
  EXPECT_FALSE(o.menu);
  EXPECT_FALSE(o.charset);
  EXPECT_TRUE(o.line_editing);
  EXPECT_EQ(o.pex_path, "mod.pex");
  // Everything after the module is the PEX's, options of the host included.
  EXPECT_EQ(o.pex_args, (std::vector<std::string>{"-x", "5", "--node", "3"}));
}

TEST(HostOptions, EveryHostOptionInBothSpellings) {
  const auto parsed = parse({"--node", "2", "--nodes=4", "--host-dir", "/srv/n2", "--drive", "g=/srv/ev",
                             "--drive=C=/c", "--charset", "cp437", "--no-line-editing", "--menu", "--user", "Ann Smith", "--peer",
                             "3=/srv/n3/", "--event-dir", "c:\\ev\\", "--keys", "10:ab", "--keys=x",
                             "--door32", "/bbs/node2/door32.sys",
                             "--virtual-clock", "--max-time", "900", "--trace", "t.txt", "--screen=s.txt",
                             "--", "--odd-name.pex"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const HostOptions& o = *parsed.options;
  EXPECT_EQ(o.node, 2);
  EXPECT_EQ(o.nodes, 4);
  EXPECT_EQ(o.host_dir, "/srv/n2/");
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0], (std::pair<char, std::string>{'g', "/srv/ev"}));
  EXPECT_EQ(o.drives[1], (std::pair<char, std::string>{'C', "/c"}));
  EXPECT_EQ(o.charset, term::Charset::Cp437);
  EXPECT_FALSE(o.line_editing);
  EXPECT_TRUE(o.menu);
  EXPECT_EQ(o.user, "Ann Smith");
  EXPECT_EQ(o.peers.at(3), "/srv/n3/");
  EXPECT_EQ(o.event_dir, "c:\\ev\\");
  EXPECT_EQ(o.door32_path, "/bbs/node2/door32.sys");
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[0].at_ms, 10);
  EXPECT_EQ(o.keys[1].bytes, "x");
  EXPECT_TRUE(o.virtual_clock);
  EXPECT_EQ(o.max_time_ms, 900);
  EXPECT_EQ(o.trace_path, "t.txt");
  EXPECT_EQ(o.screen_path, "s.txt");
  EXPECT_EQ(o.pex_path, "--odd-name.pex");
}

TEST(HostOptions, HelpWins) {
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--node", "2", "--help", "x.pex"}).help);
}

TEST(HostOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    const char* said;
  };
  const std::vector<Case> cases{
      {{}, "no PEX module"},
      {{"--node", "0", "m.pex"}, "--node"},
      {{"--node", "abc", "m.pex"}, "--node"},
      {{"--nodes", "40000", "m.pex"}, "--nodes"},
      {{"--drive", "GG=/x", "m.pex"}, "--drive"},
      {{"--drive", "G", "m.pex"}, "--drive"},
      {{"--charset", "latin1", "m.pex"}, "--charset"},
      {{"--keys", "\\q", "m.pex"}, "--keys"},
      {{"--max-time", "-1", "m.pex"}, "--max-time"},
      {{"--peer", "x=/d", "m.pex"}, "--peer"},
      {{"--user", std::string(40, 'n'), "m.pex"}, "--user"},
      {{"--frobnicate", "m.pex"}, "unknown option --frobnicate"},
      {{"--menu=yes", "m.pex"}, "--menu takes no value"},
      {{"m.pex", "--trace"}, nullptr},  // the PEX's own argument, not an error
      {{"--trace"}, "--trace needs a value"},
      // With "/" and HANGUP.NOW the hang-up path takes 80 characters, one too many.
      {{"--host-dir", "/" + std::string(68, 'd'), "m.pex"}, "is too long"},
      {{"--host-dir", "/" + std::string(67, 'd'), "m.pex"}, nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    if (c.said == nullptr) {
      EXPECT_TRUE(parsed.options);
      continue;
    }
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.error.find(c.said), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace pbhost
