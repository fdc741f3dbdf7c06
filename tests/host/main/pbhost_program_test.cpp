// pbhost as a program, driven through its test-mode interface.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "common/version.h"
#include "test_support.h"

namespace {

using namespace host_test;

// Runs the built pbhost as a child process and checks what it leaves behind: exit status, standard
// output and error, the trace file and the screen file. Most tests go through run(), which sets
// the fixture PEX between the host's options and the fixture's operations; tests that need other
// command lines call run_pbhost directly. trace() and screen() read files in the test's own
// directory, so they describe the latest run and must be called after it. Signals need a program
// that is still running, so end_by_signal forks and waits by hand.
class PbhostTest : public ::testing::Test {
 protected:
  // Runs the fixture PEX with ops; host_args go before it.
  host_test::RunResult run(std::vector<std::string> host_args, const std::vector<std::string>& ops,
                           const std::string& stdin_path = "/dev/null") {
    // Order matters: options before the PEX path are pbhost's own, and what follows the path is
    // handed to the PEX as its operations.
    host_args.insert(host_args.end(), {"--trace", trace_path(), "--screen", screen_path(), built("host_fixture.pex")});
    host_args.insert(host_args.end(), ops.begin(), ops.end());
    // The default /dev/null is at end of input from the start, which pbhost takes as a lost caller
    // once no scripted key is pending.
    return run_pbhost(host_args, stdin_path);
  }
  std::vector<std::string> trace() const { return lines_of(read_file(trace_path())); }
  std::vector<std::string> screen() const { return lines_of(read_file(screen_path())); }
  std::string trace_path() const { return dir / "trace"; }
  std::string screen_path() const { return dir / "screen"; }
  int end_by_signal(int signo);

  // Several runs in one test share these paths, and the exact comparisons after a second run rely
  // on it replacing the first run's trace.
  TempDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(PbhostTest, TraceIsOneLinePerOperationByteForByte) {
  // The doubled backslashes leave escapes such as \x01 in the argument for the fixture to decode.
  // The trace has to escape the decoded bytes again, so byte 0xFA is written as the four
  // characters \xfa.
  const auto result = run({"--virtual-clock", "--keys", "0:x"},
                          {"goto:3,4", "color:30", "print:A\"\\\\\\n\\t\\x01\\xfa\\x7f", "puts:hi", "putc:200",
                           "pause:20", "poll", "poll", "menu:7:Hi\"", "prepare", "return:7"});
  EXPECT_EQ(result.status, 0) << result.err;
  // puts shows up as a print with the newline added. The one scripted x gives 120, its ASCII code,
  // to the first poll and 0 to the second, so the closing ring line lists no keys.
  EXPECT_EQ(read_file(trace_path()),
            "goto_xy 3 4\n"
            "set_color 30\n"
            "print \"A\\\"\\\\\\n\\t\\x01\\xfa\\x7f\"\n"
            "print \"hi\\n\"\n"
            "putchar 200\n"
            "pause_ms 20\n"
            "poll_key 120\n"
            "poll_key 0\n"
            "menu_function 7 \"Hi\\\"\"\n"
            "prepare_hangup\n"
            "return 7\n"
            "ring\n");
}

TEST_F(PbhostTest, TheRingLineShowsTheKeysLeftWaiting) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> ops;
    // Each word is one waiting key in hex, scan code first and character second: 1E61 is scan code
    // 1E with 'a' (61).
    std::string ring;
  };
  // The BIOS keyboard ring has sixteen slots but holds fifteen keys, since equal head and tail
  // pointers mean empty. Of the sixteen words stuffed here the last must be refused.
  std::vector<std::string> sixteen_stuffs{"ring-flush"};
  for (int i = 0; i < 16; ++i) sixteen_stuffs.push_back("ring-stuff:31");
  std::string fifteen = "ring";
  for (int i = 0; i < 15; ++i) fifteen += " 0031";
  // The two pokes set head (1A) and tail (1C) to 3C, the ring's last word, so the second stuffed
  // key wraps to the start and must still be listed second. In the last case fifteen of the twenty
  // letters a to t fit; five polls take a to e, which makes room for p to t.
  const std::vector<Case> cases{
      {"empty", {}, {}, "ring"},
      {"unread keys with scan codes", {"--keys", "0:aB\\r"}, {}, "ring 1E61 3042 1C0D"},
      {"flush then stuff", {"--keys", "0:abc"}, {"ring-flush", "ring-stuff:000D"}, "ring 000D"},
      {"stuffed across the end",
       {},
       {"poke:1A=3C", "poke:1C=3C", "ring-stuff:000D", "ring-stuff:1C0D"},
       "ring 000D 1C0D"},
      {"a full ring refuses the sixteenth", {}, sixteen_stuffs, fifteen},
      {"keys waiting for room move up as keys are taken",
       {"--keys", "0:abcdefghijklmnopqrst"},
       {"poll", "poll", "poll", "poll", "poll"},
       "ring 2166 2267 2368 1769 246A 256B 266C 326D 316E 186F 1970 1071 1372 1F73 1474"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto args = c.keys;
    args.push_back("--virtual-clock");
    ASSERT_EQ(run(args, c.ops).status, 0);
    const auto lines = trace();
    // Calling back() on an empty vector is undefined, so an empty trace must stop the test here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.ring);
  }
}

TEST_F(PbhostTest, VirtualClockJumpsToTheNextScriptedKeyUnlessItComesAfterMaxTime) {
  // The key falls exactly on the limit and still arrives: after one idle poll the clock jumps to
  // 5000 and the next poll returns 113, which is 'q'.
  run({"--virtual-clock", "--keys", "5000:q", "--max-time", "5000"}, {"waitkey", "return:1"});
  EXPECT_EQ(trace(), (Lines{"poll_key 0", "poll_key 113", "return 1", "ring"}));
  // One millisecond less and the key lies beyond the limit, so waitkey never returns and no return
  // line is traced.
  run({"--virtual-clock", "--keys", "5000:q", "--max-time", "4999"}, {"waitkey", "return:1"});
  EXPECT_EQ(trace(), (Lines{"poll_key 0", "carrier_lost", "ring"}));
}

TEST_F(PbhostTest, MaxTimeEndsAPexThatPausesOnceTheClockPassesIt) {
  run({"--virtual-clock", "--max-time", "1000"}, {"until-key:100"});
  Lines want;
  // The polls fall at 0, 100 and so on up to 1000 ms. A clock equal to the limit has not passed
  // it, so the eleventh pause still happens and takes the clock to 1100, which ends the run.
  for (int step = 0; step < 11; ++step) want.insert(want.end(), {"poll_key 0", "pause_ms 100"});
  want.insert(want.end(), {"carrier_lost", "ring"});
  EXPECT_EQ(trace(), want);
}

TEST_F(PbhostTest, EndOfInputIsALostCaller) {
  // Virtual clock: at the first idle poll.
  run({"--virtual-clock"}, {"waitkey"});
  EXPECT_EQ(trace(), (Lines{"poll_key 0", "carrier_lost", "ring"}));
  // Real clock: at once, but only once no scripted key is pending.
  run({}, {"waitkey"});
  EXPECT_EQ(trace(), (Lines{"carrier_lost", "ring"}));
  // The scripted key at 30 ms keeps the session alive although standard input has already ended.
  run({"--keys", "30:z"}, {"waitkey"});
  auto lines = trace();
  ASSERT_GE(lines.size(), 3u);
  // How many idle polls fit into 30 ms of real time depends on the machine, so only the last three
  // lines are compared exactly; the rest must all be empty polls.
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"poll_key 122", "return 0", "ring"}));
  lines.resize(lines.size() - 3);
  for (const auto& line : lines) EXPECT_EQ(line, "poll_key 0");
}

TEST_F(PbhostTest, KeysTypedOnStandardInputReachThePex) {
  write_file(dir / "typed", "hi");
  // The file ends right after its two bytes, so this also shows that typed keys are delivered
  // before the end of input counts as a lost caller.
  run({}, {"waitkey", "waitkey"}, dir / "typed");
  EXPECT_EQ(trace(), (Lines{"poll_key 104", "poll_key 105", "return 0", "ring"}));
}

TEST_F(PbhostTest, PexExitEndsTheRunFromAnyDepth) {
  // The print after deep-exit must never run; the three prints expected in the trace come from the
  // nested frames as they are left, after pex_exit is recorded.
  const auto result = run({"--virtual-clock"}, {"deep-exit:3", "print:never"});
  EXPECT_EQ(result.status, 0);
  // The PEX's own frames are unwound on the way out.
  EXPECT_EQ(trace(), (Lines{"pex_exit", "print \"<1\"", "print \"<2\"", "print \"<3\"", "ring"}));
}

// The screen file holds 25 text rows, a blank line and 25 attribute rows. Rows count from 1 here,
// so row 1 is index 26. Each cell takes two hex digits, which puts column c at offset 2 * (c - 1).
std::string attr_row(const Lines& screen, int row) { return screen.at(25 + row); }

TEST_F(PbhostTest, ScreenFileIsWhatWasSentAsAnAnsiBbsTerminalShowsIt) {
  // A and B fill columns 79 and 80 of the bottom row, and C is the character that forces the wrap
  // and the scroll.
  ASSERT_EQ(run({"--virtual-clock"}, {"color:0x1f", "goto:79,25", "print:ABC"}).status, 0);
  const auto lines = screen();
  // The fixed indexes below depend on this count: 25 + 1 + 25 lines.
  ASSERT_EQ(lines.size(), 51u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(lines[row - 1].size(), 80u) << row;  // ASCII only here
  EXPECT_EQ(lines[25], "");
  // Column 81 wrapped, and the bottom row scrolled up.
  EXPECT_EQ(lines[23], std::string(78, ' ') + "AB");
  EXPECT_EQ(lines[24], "C" + std::string(79, ' '));
  // Offset 156 is 2 * 78, so these four digits are the attributes of columns 79 and 80, under A
  // and B.
  EXPECT_EQ(attr_row(lines, 24).substr(156), "1f1f");
  EXPECT_EQ(attr_row(lines, 25).substr(0, 4), "1f1f");  // the new row is blanked in the current colour
  std::string grey;
  for (int col = 1; col <= 80; ++col) grey += "07";
  EXPECT_EQ(attr_row(lines, 1), grey);
}

TEST_F(PbhostTest, HostOutputInterpretsNewLineFormFeedAndColourCodes) {
  // The form feed clears "junk" and homes the cursor, which is why A lands in the first cell. The
  // codes 01, 03 and 05 each colour the letter after them, and the ANSI reset brings back grey for
  // D.
  ASSERT_EQ(run({"--virtual-clock"}, {"print:junk", "print:\\x0c\\x01A\\x03B\\x05C\\x1b[0mD\\nE"}).status, 0);
  const auto lines = screen();
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0].substr(0, 5), "ABCD ");
  EXPECT_EQ(lines[1].substr(0, 2), "E ");
  // Five cells of two digits: A is 0b, B 0e, C 09, D 07, and the blank after D is 07 as well.
  EXPECT_EQ(attr_row(lines, 1).substr(0, 10), "0b0e090707");
}

TEST_F(PbhostTest, TheCharsetChoosesTheBytesTheCallerGets) {
  // Byte FE is the black square in CP437, U+25A0 in Unicode, which UTF-8 encodes as E2 96 A0. The
  // two runs differ only in which of these forms reaches standard output.
  const auto cp437 = run({"--virtual-clock", "--charset", "cp437"}, {"print:\\xfe"});
  EXPECT_NE(cp437.out.find('\xFE'), std::string::npos);
  const auto utf8 = run({"--virtual-clock", "--charset", "utf8"}, {"print:\\xfe"});
  EXPECT_NE(utf8.out.find("\xE2\x96\xA0"), std::string::npos);
  EXPECT_EQ(utf8.out.find('\xFE'), std::string::npos);
  // Either way the host's model of the caller's screen holds the same glyph.
  EXPECT_EQ(screen()[0].substr(0, 3), "\xE2\x96\xA0");
}

TEST_F(PbhostTest, WithoutCharsetTheLocaleDecides) {
  const std::vector<std::string> args{"--virtual-clock", built("host_fixture.pex"), "print:\\xfe"};
  // LC_ALL overrides the other locale variables, so the result does not depend on the settings of
  // the machine running the tests.
  EXPECT_NE(run_pbhost(args, "/dev/null", "", {"LC_ALL=C.UTF-8"}).out.find("\xE2\x96\xA0"), std::string::npos);
  EXPECT_NE(run_pbhost(args, "/dev/null", "", {"LC_ALL=C"}).out.find('\xFE'), std::string::npos);
}

TEST_F(PbhostTest, HostDataReachesThePexAndArgvZeroIsThePathAsGiven) {
  // The module is named without a folder here, so that argv0 can be seen to stay as typed instead
  // of becoming a full path.
  const auto result = run_pbhost({"--virtual-clock", "--screen", screen_path(), "--node", "3", "--nodes", "5",
                                  "--host-dir", "/srv/bbs", "host_fixture.pex", "info"},
                                 "/dev/null", built(""));
  ASSERT_EQ(result.status, 0) << result.err;
  // The host directory was given without a final slash and the PEX sees it with one. The text is
  // 51 characters and the seven blanks bring it to 58, so anything trailing the module name would
  // fail.
  EXPECT_EQ(screen()[0].substr(0, 58), "node=3 nodes=5 dir=/srv/bbs/ argv0=host_fixture.pex" + std::string(7, ' '));
}

TEST_F(PbhostTest, HangUpSequenceShowsTheHostScreenAndDropsTheCaller) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string shown;  // on the first row that is not blank
  };
  // The cases cover three rules: a file is found whatever the case of its name, the ANS file wins
  // over the ASC file and is shown only up to its 1A byte, and with no file the PEX's own text
  // stays on the screen.
  const std::vector<Case> cases{
      {{{"hangup.asc", "\x0c\r\nBye from ASC"}}, "Bye from ASC"},
      {{{"HANGUP.ANS", "\x1b[2J\x1b[1;1H\x1b[1;33mBye from ANS\x1a SAUCE junk"}, {"HANGUP.ASC", "not me"}},
       "Bye from ANS"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    TempDir host_dir;
    for (const auto& [name, bytes] : c.files) write_file(host_dir / name, bytes);
    // The menu call shows the file and so has to come before hangup. The later print is still
    // traced, but must not reach the screen.
    const auto result = run({"--virtual-clock", "--host-dir", host_dir.str()},
                            {"print:scroller", "prepare", "menu:5:HANGUP", "hangup", "print:after", "exit"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(trace(), (Lines{"print \"scroller\"", "prepare_hangup", "menu_function 5 \"HANGUP\"", "hang_up",
                              "print \"after\"", "pex_exit", "ring"}));
    const auto lines = screen();
    std::string text;
    for (int row = 0; row < 25 && text.empty(); ++row) {
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so text stays empty
      // and the loop moves on to the next row.
      text = lines[row].substr(0, lines[row].find_last_not_of(' ') + 1);
    }
    if (c.shown.empty()) {
      EXPECT_EQ(text, "scroller");
    } else {
      EXPECT_EQ(text, c.shown);
    }
    EXPECT_EQ(read_file(screen_path()).find("after"), std::string::npos) << "nothing reaches a dropped caller";
  }
}

TEST_F(PbhostTest, AScreenFileCutInsideAnEscapeSequenceSwallowsNothingAfterIt) {
  TempDir host_dir;
  // The file stops in the middle of a colour sequence. If that state survived the end of the file,
  // the 'a' of the following "after" would be taken as the sequence's final letter and vanish.
  write_file(host_dir / "CUT.ANS", "Top\x1b[1;3");
  const auto result = run({"--virtual-clock", "--host-dir", host_dir.str()}, {"menu:5:CUT", "print:after", "exit"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(screen()[0].substr(0, 8), "Topafter");
}

TEST_F(PbhostTest, AfterHangUpTheNextWaitEndsThePex) {
  run({"--virtual-clock", "--keys", "0:k"}, {"hangup", "poll"});
  // The key k was there from the start, yet poll does not return it: once the caller is dropped
  // the wait ends the PEX, and the key is still in the ring as 256B.
  EXPECT_EQ(trace(), (Lines{"hang_up", "carrier_lost", "ring 256B"}));
}

TEST_F(PbhostTest, BadCommandLinesAndModulesGetAClearMessage) {
  write_file(dir / "text.pex", "not a module");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  // Status 2 means the command line itself was refused; status 1 means it was understood but a
  // file could not be loaded or written. An unknown option is reported even when the PEX name is
  // missing too.
  const std::vector<Case> cases{
      {{}, 2, "no PEX module given"},
      {{"--keys", "0:\\q", built("host_fixture.pex")}, 2, "--keys has the unknown escape \\q"},
      {{"--bogus", built("host_fixture.pex")}, 2, "unknown option --bogus"},
      {{"-x"}, 2, "unknown option -x"},
      {{"--frob"}, 2, "unknown option --frob"},
      {{dir.file("missing.pex")}, 1, "cannot load the PEX " + dir.file("missing.pex")},
      {{dir.file("text.pex")}, 1, "cannot load the PEX " + dir.file("text.pex")},
      {{"--trace", dir / "no/such/dir/trace", built("host_fixture.pex")}, 1, "cannot write the trace file"},
      {{"--screen", dir / "no/such/dir/screen", built("host_fixture.pex")}, 1, "cannot write the screen file"},
  };
  for (const auto& c : cases) {
    const auto result = run_pbhost(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Searching instead of comparing leaves room for a system reason after the message.
    EXPECT_NE(result.err.find("pbhost: " + c.said), std::string::npos) << result.err;
    // A command line refused is refused before the terminal is touched.
    if (c.status == 2) {
      EXPECT_EQ(result.out, "") << c.said;
    }
  }
}

TEST_F(PbhostTest, TheSshHostKeyIsMadeOnceAndAKeyOthersMayReadStopsTheServer) {
  const std::string key = dir.file("ssh_host_ed25519_key");
  const auto made = run_pbhost({"--make-ssh-host-key", key});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string fingerprint = made.out.substr(0, made.out.find(' '));
  // rfind with position 0 matches only at the very start, so this is a starts-with test.
  EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << made.out;
  EXPECT_EQ(made.out, fingerprint + " " + key + " (made)\n");
  // The same fingerprint with "(kept)" shows that a second call reuses the existing key and does
  // not replace it.
  EXPECT_EQ(run_pbhost({"--make-ssh-host-key", key}).out, fingerprint + " " + key + " (kept)\n");

  ::chmod(key.c_str(), 0640);
  // Mode 0640 lets the group read the file, and that alone is enough for both making a key and
  // serving to be refused.
  const std::string said = "pbhost: the SSH host key " + key + " may be read by others (mode 0640): chmod 600 it";
  const auto again = run_pbhost({"--make-ssh-host-key", key});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(said), std::string::npos) << again.err;
  // Port 0 asks the system for any free port, so the test cannot clash with a server that is
  // already running.
  const auto server = run_pbhost({"--listen-ssh", "127.0.0.1:0", "--ssh-host-key", key, built("host_fixture.pex")});
  EXPECT_EQ(server.status, 1);
  EXPECT_NE(server.err.find(said), std::string::npos) << server.err;
}

// A pbhost without its SSH module beside it (nor one installed) runs as
// before, and says so in one line where SSH is asked for.
TEST_F(PbhostTest, WithoutTheSshModuleOnlySshIsRefused) {
  const std::string program = dir.file("pbhost");
  std::filesystem::copy_file(built("pbhost"), program);
  const auto run_copy = [&](std::vector<std::string> args) {
    // run_pbhost starts the built program, so the copy has to be named explicitly as the first
    // word of the command.
    args.insert(args.begin(), program);
    return test_support::run(args);
  };
  // The version needs no SSH, so the missing module must not get in its way.
  EXPECT_EQ(run_copy({"--version"}).status, 0);
  const std::string key = dir.file("ssh_host_ed25519_key");
  for (const auto& args : {std::vector<std::string>{"--make-ssh-host-key", key},
                           {"--listen-ssh", "127.0.0.1:0", "--ssh-host-key", key, built("host_fixture.pex")}}) {
    const auto result = run_copy(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err.rfind("pbhost: SSH needs its module pbhost-ssh.so, which is not installed", 0), 0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // The refusal has to come before any key file is created.
  EXPECT_FALSE(std::filesystem::exists(key));
}

TEST_F(PbhostTest, HelpDescribesTheOptions) {
  const auto result = run_pbhost({"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* option : {"--node", "--nodes", "--host-dir", "--drive", "--charset", "--menu", "--keys",
                             "--virtual-clock", "--max-time", "--trace", "--screen", "--user", "--peer", "--event-dir",
                             "--version", "--listen-ssh", "--ssh-host-key", "--make-ssh-host-key"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

// Help and version in the GNU form: standard output, exit 0, nothing run.
// -h is the help even where a PEX's name would stand.
TEST_F(PbhostTest, HelpAndVersionAnswerOnStandardOutputAndRunNothing) {
  // The program's own --help output is the reference, so -h is held to the same text without
  // repeating it here.
  const std::string help = run_pbhost({"--help"}).out;
  const std::string version = "pbhost (Glidran) " + std::string(glidran::release_version()) + "\n";
  const struct {
    std::vector<std::string> args;
    std::string out_begins;
  } cases[] = {
      {{"-h"}, help},
      {{"--node", "2", "-h", built("host_fixture.pex")}, help},
      {{"--version"}, version},
      {{"--menu", "--version", built("host_fixture.pex")}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto args = c.args;
    // The trace file serves as the witness: it exists only if the PEX was started.
    args.insert(args.begin(), {"--trace", trace_path()});
    const auto result = run_pbhost(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, c.out_begins.size()), c.out_begins);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(trace_path())) << "the PEX was run";
  }
  // --version takes no value, so one given with an equals sign is a command-line error.
  EXPECT_EQ(run_pbhost({"--version=1"}).status, 2);
  // After the PEX's name, -h is the PEX's own option.
  const auto pex = run_pbhost({"--trace", trace_path(), built("host_fixture.pex"), "-h"});
  EXPECT_EQ(pex.status, 0) << pex.err;
  EXPECT_TRUE(std::filesystem::exists(trace_path()));
}

TEST_F(PbhostTest, LibraryRoutinesWorkOnDosPathsThroughTheDriveTable) {
  TempDir drive;
  std::filesystem::create_directory(drive / "sub");
  // The names on disk are lower case while the PEX asks for C:\SUB\DATA.TXT, so the lookup has to
  // ignore case in folders as well as files.
  write_file(drive / "sub/data.txt", "first\r\nsecond\r\n");
  run({"--virtual-clock", "--drive", "C=" + drive.str()},
      {"read:C:\\SUB\\DATA.TXT", "read:D:\\DATA.TXT", "rand:7:3", "rand:7:3"});
  const auto lines = trace();
  // Two reads, three numbers from each rand, the return and the ring line make ten.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "print \"first\\n\"");  // text mode drops the CR
  EXPECT_EQ(lines[1], "print \"\"");          // an unmapped drive holds nothing
  // The same seed, the same numbers.
  EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5), Lines(lines.begin() + 5, lines.begin() + 8));
}

// SIGHUP is the caller's line dropping; SIGINT and SIGTERM are someone
// ending this caller's run, which the exit status says.
TEST_F(PbhostTest, SignalsEndThePexInOrderAndTheStatusNamesTheTerminatingOnes) {
  // A run ended by SIGTERM (15) exits with 143 and by SIGINT (2) with 130, the shell's 128 + n
  // convention; a dropped line is a normal end and gives 0.
  for (const auto& [signo, status] :
       {std::pair{SIGHUP, 0}, std::pair{SIGTERM, 128 + SIGTERM}, std::pair{SIGINT, 128 + SIGINT}}) {
    SCOPED_TRACE(signo);
    // end_by_signal waits for "pause_ms" in this file, so a trace left by the previous signal
    // would make it fire before the new PEX is running.
    std::filesystem::remove(trace_path());
    const int exit_status = end_by_signal(signo);
    EXPECT_EQ(exit_status, status);
    const auto lines = trace();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "carrier_lost");
  }
}

// Runs pbhost until its PEX waits, sends it signo; its exit status.
int PbhostTest::end_by_signal(int signo) {
  // The parent keeps the write end open until the child has been reaped. Closed earlier, it would
  // give pbhost an end of input, and the run would end without the signal.
  int input[2];
  if (::pipe(input) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::close(input[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // Named strings keep the c_str() pointers valid up to execl. execl returns only on failure,
    // and _exit then leaves without running the test program's own exit handlers in the child.
    const std::string pbhost = built("pbhost"), fixture = built("host_fixture.pex"), trace_file = trace_path();
    ::execl(pbhost.c_str(), pbhost.c_str(), "--trace", trace_file.c_str(), fixture.c_str(), "until-key:20",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  // Wait (without a deadline that depends on speed) until the PEX is running.
  int status = 0;
  while (read_file(trace_path()).find("pause_ms") == std::string::npos) {
    // Any result but 0 means the child is gone or cannot be waited for; without this check the
    // loop would never finish.
    if (::waitpid(pid, &status, WNOHANG) != 0) {
      ADD_FAILURE() << "pbhost ended before it was signalled";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, signo);
  ::waitpid(pid, &status, 0);
  ::close(input[1]);
  // A death by the signal itself would mean pbhost had not shut its PEX down; the -1 returned then
  // matches none of the expected statuses.
  if (!WIFEXITED(status)) ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace
