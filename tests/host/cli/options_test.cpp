/*
 * Checks how the words of a command line become a HostOptions or an error text. Each test hands
 * its words to parse(), which adds the program's name and calls parse_command_line, then reads the
 * options, warnings or error from the result. The tests go from a single caller to a node server,
 * where some options take other defaults or another meaning, and end with a table of lines at and
 * past the limits. A refused line leaves the options unset, so an ASSERT_TRUE that prints the
 * error stands before the longer runs of field checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/pbhost/cli/options.h"

namespace pbhost {
namespace {

// Builds an argv as main would get it. The name goes in before any pointer is taken, as the
// insertion moves the strings and would leave earlier pointers wrong. words is this function's own
// copy, so data() gives the writable char* that argv wants, and the strings end with this call.
ParsedCommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "pbhost");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// The defaults are read from a line that sets nothing: the words after mod.pex go to the module,
// so node stays 1 although "--node 3" stands there.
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
  // A value may be the next word or follow an equals sign. Both forms are mixed here, for --drive
  // and --keys even on the same option, where each use adds an entry. The "--" near the end closes
  // the host's options, so "--odd-name.pex" is taken as the module and not refused as unknown.
  const auto parsed = parse({"--node",
                             "2",
                             "--nodes=4",
                             "--host-dir",
                             "/srv/n2",
                             "--drive",
                             "g=/srv/ev",
                             "--drive=C=/c",
                             "--charset",
                             "cp437",
                             "--no-line-editing",
                             "--menu",
                             "--user",
                             "Ann Smith",
                             "--peer",
                             "3=/srv/n3/",
                             "--event-dir",
                             "c:\\ev\\",
                             "--keys",
                             "10:ab",
                             "--keys=x",
                             "--door32",
                             "/bbs/node2/door32.sys",
                             "--virtual-clock",
                             "--max-time",
                             "900",
                             "--trace",
                             "t.txt",
                             "--screen=s.txt",
                             "--",
                             "--odd-name.pex"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const HostOptions& o = *parsed.options;
  EXPECT_EQ(o.node, 2);
  EXPECT_EQ(o.nodes, 4);
  // Given as /srv/n2: a missing slash at the end is added.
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
  // "10:ab" is split into a time of 10 ms and the keys; "x" has no time in front, so the whole
  // word is keys.
  EXPECT_EQ(o.keys[0].at_ms, 10);
  EXPECT_EQ(o.keys[1].bytes, "x");
  EXPECT_TRUE(o.virtual_clock);
  EXPECT_EQ(o.max_time_ms, 900);
  EXPECT_EQ(o.trace_path, "t.txt");
  EXPECT_EQ(o.screen_path, "s.txt");
  EXPECT_EQ(o.pex_path, "--odd-name.pex");
}

TEST(HostOptions, TheNodeServer) {
  struct Case {
    std::vector<std::string> words;
    std::string host;
    int port;
  };
  const std::vector<Case> cases{
      {{"--listen", "2323"}, "127.0.0.1", 2323},
      {{"--listen", "0.0.0.0:23"}, "0.0.0.0", 23},
      {{"--listen=[::]:2323"}, "::", 2323},
      {{"--listen", "[::1]:0"}, "::1", 0},
  };
  for (auto c : cases) {
    c.words.insert(c.words.end(), {"--nodes", "250", "--host-dir", "/srv/node%d", "m.pex"});
    const auto parsed = parse(c.words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const HostOptions& o = *parsed.options;
    ASSERT_EQ(o.listens.size(), 1u);
    EXPECT_EQ(o.listens[0].transport, Transport::Telnet);
    EXPECT_EQ(o.listens[0].address.host, c.host);
    EXPECT_EQ(o.listens[0].address.port, c.port);
    // Neither --menu nor --idle-minutes is on the line, yet the server has the menu on and a limit
    // of 10 minutes. A single caller has neither by default.
    EXPECT_TRUE(o.menu);
    EXPECT_EQ(o.idle_minutes, 10);
    EXPECT_EQ(o.max_per_address, 3);
    EXPECT_EQ(o.max_backlog, 65536u);
    EXPECT_EQ(o.ssh_host_key, "ssh_host_ed25519_key");
  }
  // Every transport on sockets of its own, under one node table.
  const auto all = parse({"--listen", "23", "--plain-listen", "2300", "--listen-ssh", "[::]:22", "--listen-web", "8080",
                          "--listen", "[::1]:23", "m.pex"});
  ASSERT_TRUE(all.options) << all.error;
  // One row for each listener in the order of the command line, whatever its transport: the second
  // --listen comes last and is the fifth row. --plain-listen is no transport of its own but Telnet
  // with the plain flag set.
  const std::vector<std::tuple<Transport, std::string, int, bool>> wanted{{Transport::Telnet, "127.0.0.1", 23, false},
                                                                          {Transport::Telnet, "127.0.0.1", 2300, true},
                                                                          {Transport::Ssh, "::", 22, false},
                                                                          {Transport::Web, "127.0.0.1", 8080, false},
                                                                          {Transport::Telnet, "::1", 23, false}};
  ASSERT_EQ(all.options->listens.size(), wanted.size());
  for (std::size_t n = 0; n < wanted.size(); ++n) {
    const Listening& got = all.options->listens[n];
    EXPECT_EQ(std::tie(got.transport, got.address.host, got.address.port, got.plain),
              std::tie(std::get<0>(wanted[n]), std::get<1>(wanted[n]), std::get<2>(wanted[n]), std::get<3>(wanted[n])));
  }
  const auto activated =
      parse({"--socket-activation", "--idle-minutes", "0", "--max-per-address", "5", "--max-backlog", "4096", "m.pex"});
  ASSERT_TRUE(activated.options) << activated.error;
  EXPECT_TRUE(activated.options->socket_activation);
  // The 0 asked for must survive: it is not taken as missing and replaced by the server's default
  // of 10.
  EXPECT_EQ(activated.options->idle_minutes, 0);
  EXPECT_EQ(activated.options->max_per_address, 5);
  EXPECT_EQ(activated.options->max_backlog, 4096u);
  // A single caller is never timed out unless asked.
  EXPECT_FALSE(parse({"m.pex"}).options->idle_minutes);

  // As a service: --run-as is the account, a caller's name is no business of the server's.
  const auto service = parse({"--listen", "[::]:23", "--run-as", "glidran", "--board-ini", "/etc/glidran/glidran.ini",
                              "--log-file=/var/log/glidran/pbhost.log", "m.pex"});
  ASSERT_TRUE(service.options) << service.error;
  EXPECT_EQ(service.options->account, "glidran");
  EXPECT_EQ(service.options->user, "");
  EXPECT_TRUE(service.warnings.empty());
  EXPECT_EQ(service.options->board_ini, "/etc/glidran/glidran.ini");
  EXPECT_EQ(service.options->log_file, "/var/log/glidran/pbhost.log");
  EXPECT_EQ(parse({"--user", "Ann", "m.pex"}).options->account, "");
  EXPECT_TRUE(parse({"--user", "Ann", "m.pex"}).warnings.empty());
  // The old spelling of the account still works for the server, with a warning.
  const auto old = parse({"--listen", "23", "--user", "glidran", "m.pex"});
  ASSERT_TRUE(old.options) << old.error;
  // With a listener the value of --user moves to account and user is left empty, so the name is
  // not also taken as a caller's.
  EXPECT_EQ(old.options->account, "glidran");
  EXPECT_EQ(old.options->user, "");
  ASSERT_EQ(old.warnings.size(), 1u);
  EXPECT_NE(old.warnings[0].find("--run-as"), std::string::npos) << old.warnings[0];
  const auto both = parse({"--listen", "23", "--user", "old", "--run-as", "glidran", "m.pex"});
  ASSERT_TRUE(both.options) << both.error;
  EXPECT_EQ(both.options->account, "glidran") << "--run-as wins over the old spelling";
}

TEST(HostOptions, TheConsoleIsTheServersWithAListenerAndTheSysopsWithout) {
  // --control has two meanings, and the listener decides. With one, the path is that of the
  // server's console and m.pex is still the module. Without one, the first word after the path
  // begins a command to send, and no module is asked for. Each --sysop adds a name, in the order
  // given.
  const auto server = parse({"--listen", "23", "--control", "/run/c", "--sysop", "Ann", "--sysop", "Bob", "m.pex"});
  ASSERT_TRUE(server.options) << server.error;
  EXPECT_TRUE(server.options->serves_nodes());
  EXPECT_FALSE(server.options->sends_control_command());
  EXPECT_EQ(server.options->control_path, "/run/c");
  EXPECT_EQ(server.options->sysops, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(server.options->pex_path, "m.pex");

  // What follows the command is its own, options and all.
  const auto sysop = parse({"--control", "/run/c", "broadcast", "--not-an-option", "text"});
  ASSERT_TRUE(sysop.options) << sysop.error;
  EXPECT_TRUE(sysop.options->sends_control_command());
  EXPECT_EQ(sysop.options->control_command, (std::vector<std::string>{"broadcast", "--not-an-option", "text"}));
}

TEST(HostOptions, TheDefencesAndTheStatusServer) {
  const auto defaults = parse({"--listen", "23", "m.pex"});
  ASSERT_TRUE(defaults.options) << defaults.error;
  EXPECT_EQ(defaults.options->rate_connects, 5);
  EXPECT_EQ(defaults.options->rate_seconds, 30);
  EXPECT_EQ(defaults.options->rate_block_minutes, 10);
  EXPECT_EQ(defaults.options->logon_seconds, 60);
  EXPECT_EQ(defaults.options->key_rate, 100);
  EXPECT_FALSE(defaults.options->status_listen);

  // --rate-connects and --logon-seconds take 0, while --rate-seconds 0 is refused in the table at
  // the end. The address ranges are checked while parsing but kept as the text that was given.
  const auto parsed = parse({"--listen",
                             "23",
                             "--allow",
                             "192.0.2.0/24",
                             "--allow=2001:db8::/32",
                             "--deny",
                             "0.0.0.0/0",
                             "--deny-file",
                             "/etc/glidran/deny",
                             "--rate-connects",
                             "0",
                             "--rate-seconds",
                             "60",
                             "--rate-block-minutes",
                             "30",
                             "--logon-seconds",
                             "0",
                             "--key-rate",
                             "20",
                             "--status-listen",
                             "9323",
                             "m.pex"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const HostOptions& o = *parsed.options;
  EXPECT_EQ(o.allow, (std::vector<std::string>{"192.0.2.0/24", "2001:db8::/32"}));
  EXPECT_EQ(o.deny, (std::vector<std::string>{"0.0.0.0/0"}));
  EXPECT_EQ(o.deny_file, "/etc/glidran/deny");
  EXPECT_EQ(std::tie(o.rate_connects, o.rate_seconds, o.rate_block_minutes, o.logon_seconds, o.key_rate),
            std::make_tuple(0, 60, 30, 0, 20));
  ASSERT_TRUE(o.status_listen);
  EXPECT_EQ(o.status_listen->host, "127.0.0.1") << "loopback unless given";
  EXPECT_EQ(o.status_listen->port, 9323);
}

TEST(HostOptions, ANodeServerOfSomeOfTheBoardsNodes) {
  // "9-16" gives this server eight nodes, both ends included. The size of the whole board is not
  // stated, so nodes becomes the last number, 16 and not 8.
  const auto ranged = parse({"--listen", "23", "--nodes", "9-16", "--machine", "beta", "--run-dir", "/run/g", "m.pex"});
  ASSERT_TRUE(ranged.options) << ranged.error;
  EXPECT_EQ(ranged.options->first_node, 9);
  EXPECT_EQ(ranged.options->last_node, 16);
  EXPECT_EQ(ranged.options->nodes, 16) << "the board ends with the last";
  EXPECT_EQ(ranged.options->machine, "beta");
  EXPECT_EQ(ranged.options->run_dir, "/run/g");
  // --board-nodes sets the size of the board apart from this server's share: 1 to 8 are served
  // here out of 24. It may not lie below the last node; 12 with 9-16 is refused in the table at
  // the end.
  const auto board = parse({"--listen", "23", "--nodes", "1-8", "--board-nodes", "24", "m.pex"});
  ASSERT_TRUE(board.options) << board.error;
  EXPECT_EQ(board.options->first_node, 1);
  EXPECT_EQ(board.options->last_node, 8);
  EXPECT_EQ(board.options->nodes, 24);
  // A single number N stands for the range 1-N.
  const auto plain = parse({"--listen", "23", "--nodes", "4", "m.pex"});
  EXPECT_EQ(plain.options->first_node, 1);
  EXPECT_EQ(plain.options->last_node, 4);
}

TEST(HostOptions, PercentDInTheHostDirectoryIsTheNodeNumber) {
  // Each %d is replaced, also when it stands twice. A % without a d behind it stays as it is, so a
  // directory such as 100% needs no escape.
  EXPECT_EQ(node_host_dir("/srv/node%d/", 7), "/srv/node7/");
  EXPECT_EQ(node_host_dir("/srv/%d/n%d/", 12), "/srv/12/n12/");
  EXPECT_EQ(node_host_dir("/srv/100%/", 3), "/srv/100%/");
  // The widest node number must fit the hang-up file's path: 66 + "250" + "/" + HANGUP.NOW is 80.
  const std::string base = "/" + std::string(65, 'd');
  // base has 66 characters. Node 99 gives 66 + 2 + 1 + 10 = 79, the longest path accepted; 250 has
  // one digit more. The check goes by the highest node, so the line is refused at once and not
  // when a call reaches node 100.
  EXPECT_TRUE(parse({"--listen", "2323", "--nodes", "99", "--host-dir", base + "%d", "m.pex"}).options);
  EXPECT_FALSE(parse({"--listen", "2323", "--nodes", "250", "--host-dir", base + "%d", "m.pex"}).options);
}

TEST(HostOptions, HelpWins) {
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--node", "2", "--help", "x.pex"}).help);
}

TEST(HostOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    // A piece of the expected error, so that the words around it may change. Null marks a line
    // that must be accepted.
    const char* said;
  };
  // Rows on both sides of a limit show where it lies. A server takes at most 250 nodes by count,
  // not by number: 251-500 is 500 - 251 + 1 = 250 and passes, 1-251 is 251 and fails. A host
  // directory of 68 characters gives a hang-up path of 68 + 1 + 10 = 79 and passes; one more
  // fails. The long --sysop name has 37 characters against 35. Some options are refused without a
  // listener, and --virtual-clock is refused with one.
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
      // Unknown before anything else is asked of it: not "needs a value", not a module named "-x".
      {{"--frobnicate"}, "unknown option --frobnicate (try --help)"},
      {{"--frobnicate=1", "m.pex"}, "unknown option --frobnicate (try --help)"},
      {{"-x"}, "unknown option -x (try --help)"},
      {{"-x", "m.pex"}, "unknown option -x (try --help)"},
      {{"--node", "2", "-", "m.pex"}, "unknown option -"},
      {{"--run-as", "glidran", "m.pex"}, "--run-as is for the node server"},
      {{"--listen", "23", "--run-as=", "m.pex"}, "--run-as needs the name of an account"},
      {{"--menu=yes", "m.pex"}, "--menu takes no value"},
      {{"m.pex", "--trace"}, nullptr},  // the PEX's own argument, not an error
      {{"--trace"}, "--trace needs a value"},
      // With "/" and HANGUP.NOW the hang-up path takes 80 characters, one too many.
      {{"--host-dir", "/" + std::string(68, 'd'), "m.pex"}, "is too long"},
      {{"--host-dir", "/" + std::string(67, 'd'), "m.pex"}, nullptr},
      {{"--listen", "localhost:2323", "m.pex"}, "--listen needs [ADDR:]PORT"},
      {{"--listen", "::1:2323", "m.pex"}, "--listen needs [ADDR:]PORT"},
      {{"--listen", "[::1]2323", "m.pex"}, "--listen needs [ADDR:]PORT"},
      {{"--listen", "70000", "m.pex"}, "--listen needs [ADDR:]PORT"},
      {{"--listen-web", "web", "m.pex"}, "--listen-web needs [ADDR:]PORT"},
      {{"--trusted-proxy", "10.0.0.0/33", "m.pex"}, "--trusted-proxy"},
      {{"--trusted-proxy", "proxy.example.org", "m.pex"}, "--trusted-proxy"},
      {{"--trusted-proxy", "::1", "--trusted-proxy", "10.0.0.0/8", "--web-root", "/srv/web", "m.pex"}, nullptr},
      {{"--listen", "2323", "--socket-activation", "m.pex"}, "exclude each other"},
      {{"--listen", "2323", "--nodes", "251", "m.pex"}, "--nodes of a node server is 1 to 250"},
      {{"--socket-activation", "--nodes", "0", "m.pex"}, "--nodes of a node server is 1 to 250"},
      {{"--board-ini", "/etc/glidran/glidran.ini", "m.pex"}, "--board-ini is for the node server"},
      {{"--log-file", "/var/log/glidran/pbhost.log", "m.pex"}, "--log-file is for the node server"},
      {{"--listen", "2323", "--log-file=", "m.pex"}, "--log-file needs a path"},
      {{"--listen", "2323", "--virtual-clock", "m.pex"}, "--virtual-clock is for a single caller"},
      {{"--idle-minutes", "-1", "m.pex"}, "--idle-minutes"},
      {{"--max-per-address", "0", "m.pex"}, "--max-per-address"},
      {{"--max-backlog", "100", "m.pex"}, "--max-backlog"},
      {{"--control", "/run/c"}, "--control PATH needs a command"},
      {{"--control=", "who"}, "--control needs the path"},
      {{"--sysop", "", "m.pex"}, "--sysop needs a caller's name"},
      {{"--sysop", "Ann Smith of the long-winded surname!", "m.pex"}, "--sysop needs a caller's name of 1 to 35"},
      {{"--deny", "10.0.0.0/33", "m.pex"}, "--deny \"10.0.0.0/33\": the bits after / are 0 to 32"},
      {{"--allow", "example.org", "m.pex"}, "--allow \"example.org\" is no address range"},
      {{"--rate-connects", "-1", "m.pex"}, "--rate-connects"},
      {{"--rate-seconds", "0", "m.pex"}, "--rate-seconds"},
      {{"--rate-block-minutes", "0", "m.pex"}, "--rate-block-minutes"},
      {{"--logon-seconds", "x", "m.pex"}, "--logon-seconds"},
      {{"--key-rate", "-5", "m.pex"}, "--key-rate"},
      {{"--status-listen", "localhost:9323", "m.pex"}, "--status-listen needs [ADDR:]PORT"},
      {{"--listen-ssh", "2222", "--ssh-host-key", "", "m.pex"}, "--ssh-host-key needs the path of a key file"},
      {{"--make-ssh-host-key="}, "--make-ssh-host-key needs the path of a key file"},
      {{"--listen", "2323", "--nodes", "16-9", "m.pex"}, "--nodes needs N or a range FIRST-LAST"},
      {{"--listen", "2323", "--nodes", "9-", "m.pex"}, "--nodes needs N or a range FIRST-LAST"},
      {{"--listen", "2323", "--nodes", "1-251", "m.pex"}, "--nodes of a node server is 1 to 250 nodes"},
      {{"--listen", "2323", "--nodes", "251-500", "m.pex"}, nullptr},
      {{"--nodes", "9-16", "m.pex"}, "--nodes FIRST-LAST is for the node server"},
      {{"--board-nodes", "16", "m.pex"}, "--board-nodes is for the node server"},
      {{"--listen", "2323", "--nodes", "9-16", "--board-nodes", "12", "m.pex"}, "is below this server's last node 16"},
      {{"--listen", "2323", "--machine", "a/b", "m.pex"}, "--machine needs a name"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    if (c.said == nullptr) {
      // Only acceptance is checked here, not the values. The continue also keeps the null from
      // find below, which needs a real string.
      EXPECT_TRUE(parsed.options);
      continue;
    }
    // A refused line must leave the options unset as well as give an error, so code that tests
    // only the options cannot go on with half-read settings.
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.error.find(c.said), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace pbhost
