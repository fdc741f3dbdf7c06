#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/glx_index.h"
#include "tests/pex/scroller_fixture.h"

namespace {

using testhost::index_bytes;
using testhost::print_op;
using testhost::printed_texts;
using testhost::RunEnd;
using testhost::write_file;
using testhost::written_chars;
using Ops = std::vector<std::string>;

class Startup : public testhost::ScrollerTest {
 protected:
  // The message of the first pass through a one-column band.
  std::string first_message(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-w", "0"};
    all.insert(all.end(), args.begin(), args.end());
    run_until_polls(400, all);
    const std::string chars = written_chars(host.ops);
    return chars.substr(0, chars.find(' '));
  }
};

TEST_F(Startup, DefaultRunShowsTheBandAndHandsTheStopKeyBack) {
  library({"first", "second"});
  host.timeValue = 0x12345;
  host.randValues = {2};    // 2 % (2 + 1): the second message
  host.keys = {0xC8, 'q'};  // a key of 128 or more is lost
  EXPECT_EQ(run(), RunEnd::Exited);
  EXPECT_EQ(host.ops, (Ops{"set_color 1", "goto_xy 60 5", "poll_key 200", "putchar 115", "pause_ms 80", "goto_xy 59 5",
                           "poll_key 113", "set_color 0", "goto_xy 1 22", "pex_exit"}));
  EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{0x0071});
  EXPECT_EQ(host.seed, 0x2345u);
  EXPECT_EQ(host.openedPaths,
            (Ops{"D:\\PB\\glidran.ini", "D:\\PB\\glidran.ini", "D:\\PB\\glidran.ini", "D:\\PB\\glidran.ini",
                 "D:\\PB\\glidran.ini", "D:\\PB\\glidran.glx", "D:\\PB\\glidran.gld", "g:\\IN_MSG0.1", "g:\\IN_MSG1.1",
                 "g:\\JOINED1.1", "g:\\LOGOFF1.1", "D:\\NODE\\HANGUP.NOW"}));
  EXPECT_EQ(host.open_files(), 0u);
  EXPECT_EQ(host.live_blocks(), 0);
}

TEST(StartupErrors, FatalMessagesLeaveNothingOpen) {
  struct Case {
    const char* what;
    std::string index;  // "-" for no index file
    bool data;
    std::vector<std::string> args;
    const char* message;
  };
  glidran::GlxIdxFile header;
  header.idString[9] = 'X';  // even a NUL of the signature counts
  const auto bad = glidran::encode_header(header);
  std::string short_header = index_bytes({}).substr(0, 91);
  short_header[90] = 5;  // numRecs low byte; the high byte keeps its default 0

  const Case cases[] = {
      {"no index", "-", true, {}, "\nNo valid .GLx file.\n\t"},
      {"bad signature",
       std::string(bad.begin(), bad.end()),
       true,
       {},
       "\nThe 'D:\\PB\\glidran.glx' file is not a valid GLx index.\n\t"},
      {"record above numRecs",
       index_bytes({0, 4}),
       true,
       {"-r", "3"},
       "\nThe record number is invalid (maximum is 2).\n\t"},
      {"negative record",
       index_bytes({0, 4}),
       true,
       {"-R", "-1"},
       "\nThe record number is invalid (maximum is 2).\n\t"},
      {"no messages", index_bytes({}), true, {}, "\nThe record number is invalid (maximum is 0).\n\t"},
      {"no messages, chosen record",
       index_bytes({}),
       true,
       {"-r", "1"},
       "\nThe record number is invalid (maximum is 0).\n\t"},
      {"empty index file", "", true, {}, "\nThe record number is invalid (maximum is 0).\n\t"},
      {"short header", short_header, true, {"-r", "9"}, "\nThe record number is invalid (maximum is 5).\n\t"},
      {"no data file", index_bytes({0, 4}), false, {}, "\nNo valid .GLd file.\n\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::TempDir scratch;
    testhost::RecordingHost host;
    host.drives.map('D', scratch.path().string());
    std::filesystem::create_directories(scratch / "PB");
    if (c.index != "-") write_file(scratch / "PB" / "glidran.glx", c.index);
    if (c.data) write_file(scratch / "PB" / "glidran.gld", "one\ntwo\n");
    std::vector<std::string> argv = {testhost::kModulePath};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(host.run(argv), RunEnd::Exited);
    EXPECT_EQ(host.ops, (Ops{print_op(c.message), "pex_exit"}));
    EXPECT_EQ(host.open_files(), 0u);
    EXPECT_TRUE(host.ring_keys().empty());
  }
}

TEST_F(Startup, RecordSelection) {
  struct Case {
    std::vector<std::string> args;
    int rand;
    const char* expected;
  };
  const Case cases[] = {
      {{}, 7, "three"},                                  // 7 % 4
      {{}, 4, "one"},                                    // 0 becomes 1
      {{}, 5, "one"},          {{"-r", "0"}, 6, "two"},  // 0 is a random pick too
      {{"-r", "1"}, 7, "one"}, {{"-r", "3"}, 7, "three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected + std::string(" rand ") + std::to_string(c.rand));
    library({"one", "two", "three"});
    host.ops.clear();
    host.polls = 0;
    host.randValues = {c.rand};
    EXPECT_EQ(first_message(c.args), c.expected);
  }
}

TEST_F(Startup, LongLineIsCutAfter179Characters) {
  library({std::string(179, 'a') + std::string(21, 'b')});
  EXPECT_EQ(first_message({"-r", "1"}), std::string(179, 'a'));
}

TEST_F(Startup, UnreadableEntryOrOffsetGivesAnEmptyMessage) {
  struct Case {
    const char* what;
    std::string index;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"offset beyond the data file", index_bytes({5000}), {"-r", "1"}},
      {"table shorter than numRecs", index_bytes({0}, 3), {"-r", "3"}},
      // 65535 records: the divisor is 65536, never 0.
      {"random pick from a huge count", index_bytes({}, -1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(pb() / "glidran.gld", "short\n");
    write_file(pb() / "glidran.glx", c.index);
    host.ops.clear();
    host.polls = 0;
    host.randValues = {32767};
    std::vector<std::string> all = {"-w", "0"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    run_until_polls(6, all);
    // Passes of two steps each: only the pass's own space is ever written.
    EXPECT_EQ(written_chars(host.ops), "   ");
    EXPECT_EQ(host.open_files(), 0u);
  }
}

TEST_F(Startup, LibraryNameOption) {
  library({"tip"}, "TIPS");
  for (const char* name : {"D:\\PB\\TIPS", "D:\\PB\\TIPS.TXT"}) {
    SCOPED_TRACE(name);
    host.ops.clear();
    host.openedPaths.clear();
    host.polls = 0;
    EXPECT_EQ(first_message({"-s", name}), "tip");
    // After the five settings of the INI file.
    EXPECT_EQ(host.openedPaths[5], "D:\\PB\\TIPS.glx");
    EXPECT_EQ(host.openedPaths[6], "D:\\PB\\TIPS.gld");
  }

  // A trailing backslash leaves a file named only ".glx".
  host.ops.clear();
  host.openedPaths.clear();
  EXPECT_EQ(run({"-s", "D:\\PB\\"}), RunEnd::Exited);
  EXPECT_EQ(host.openedPaths.back(), "D:\\PB\\.glx");
  EXPECT_EQ(host.ops.front(), print_op("\nNo valid .GLx file.\n\t"));
}

TEST_F(Startup, LaterOptionsOverrideEarlierOnes) {
  library({"hi"});
  host.keys = {0, 'q'};
  EXPECT_EQ(run({"-x", "5", "-x", "7", "-y3", "/w", "10", "-F", "30", "-D", "5", "-d", "6"}), RunEnd::Exited);
  EXPECT_EQ(host.ops, (Ops{"set_color 30", "goto_xy 17 3", "poll_key 0", "putchar 104", "pause_ms 6", "goto_xy 16 3",
                           "poll_key 113", "set_color 0", "goto_xy 1 22", "pex_exit"}));
}

TEST_F(Startup, OptionMessagesGoToTheCaller) {
  library({"hi"});
  host.type("q");
  EXPECT_EQ(run({"-q", "-s"}), RunEnd::Exited);
  EXPECT_EQ(host.ops[0], print_op("d:\\pb\\glidran.pex: unknown option -- 'q'\n"));
  EXPECT_EQ(host.ops[1], print_op("d:\\pb\\glidran.pex: option requires an argument -- 's'\n"));
  EXPECT_EQ(host.ops[2], "set_color 1");
}

TEST(PexInformationOptions, TouchNeitherScreenNorRingNorFiles) {
  struct Case {
    std::vector<std::string> args;
    std::size_t prints;
    const char* third;  // the text after the two-line banner's printf lines
  };
  const Case cases[] = {
      {{"-x", "5", "-h"}, 23, "   \xFE Copyright"},
      {{"/V"}, 5, "   \xFE Copyright"},
      {{"-c", "-h"}, 5, "   \xFE Copyright"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    testhost::RecordingHost host;
    const auto ring = host.bios;
    std::vector<std::string> argv = {testhost::kModulePath};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(host.run(argv), RunEnd::Returned);
    const auto texts = printed_texts(host.ops);
    EXPECT_EQ(host.ops.size(), c.prints);
    EXPECT_EQ(texts.size(), c.prints);
    EXPECT_EQ(texts[0], "\nPB/Glidran v.99 b6 \xF9 PB/Glidran ProBoard message scroller\n");
    EXPECT_EQ(texts[1].rfind("   \xFE Compiled on ", 0), 0u);
    EXPECT_EQ(texts[2].rfind(c.third, 0), 0u);
    EXPECT_TRUE(host.openedPaths.empty());
    EXPECT_EQ(host.bios, ring);
  }
}

TEST_F(Startup, HelpAndVersionTexts) {
  EXPECT_EQ(run({"-H"}), RunEnd::Returned);
  auto texts = printed_texts(host.ops);
  ASSERT_EQ(texts.size(), 23u);
  EXPECT_EQ(texts[4], "\nThis program will scroll a message accross your screen.  The pex\n");
  EXPECT_EQ(texts[5], "is designed to auto-execute as the last entry in your menu.\n\n");
  EXPECT_EQ(texts[7], "    -s path : 'path' is the path to .GLX and .GLD files.  Leave off the\n");
  EXPECT_EQ(texts[18], "    -h      : print this help screen\n\n");
  // The options added since come after the lines above, which stay as they are.
  EXPECT_EQ(texts[19], "More options:\n");
  EXPECT_EQ(texts[20].rfind("    -m name : ", 0), 0u);
  EXPECT_EQ(texts[22].rfind("    -p      : ", 0), 0u);

  host.ops.clear();
  EXPECT_EQ(run({"-v"}), RunEnd::Returned);
  texts = printed_texts(host.ops);
  EXPECT_EQ(texts[4].rfind("\nPB/Glidran v.99 b6, Compiled on ", 0), 0u);
  EXPECT_EQ(texts[1].substr(texts[1].size() - 13), texts[4].substr(texts[4].size() - 13));  // same time

  host.ops.clear();
  EXPECT_EQ(run({"-C"}), RunEnd::Returned);
  texts = printed_texts(host.ops);
  EXPECT_EQ(texts[4].front(), '\n');                                 // begins with a blank line
  EXPECT_EQ(std::count(texts[4].begin(), texts[4].end(), '\n'), 4);  // four lines, puts ends the last
}

TEST_F(Startup, PathsThatDoNotFitAreRefusedOnlyWhenUsed) {
  library({"hi"});
  const std::string long_name = "D:\\PB\\" + std::string(70, 'n');  // 76 + ".glx" > 79

  EXPECT_EQ(run({"-s", long_name}), RunEnd::Exited);
  const std::string refusal = "\nThe path made from '" + long_name + "' is too long (79 characters at most).\n\t";
  EXPECT_EQ(host.ops, (Ops{print_op(refusal), "pex_exit"}));

  // A later option that fits wins.
  host.ops.clear();
  host.type("q");
  EXPECT_EQ(run({"-s", long_name, "-s", "D:\\PB\\glidran"}), RunEnd::Exited);
  EXPECT_EQ(host.ops.front(), "set_color 1");

  // A module directory too long for the default paths: fine with -s and -i.
  const std::string long_module = "D:\\" + std::string(70, 'm') + "\\GLIDRAN.PEX";
  host.ops.clear();
  host.type("q");
  EXPECT_EQ(host.run({long_module, "-s", "D:\\PB\\glidran", "-i", "D:\\PB\\glidran"}), RunEnd::Exited);
  EXPECT_EQ(host.ops.front(), "set_color 1");
  host.ops.clear();
  EXPECT_EQ(host.run({long_module, "-s", "D:\\PB\\glidran"}), RunEnd::Exited);
  EXPECT_EQ(host.ops.size(), 2u);
  EXPECT_NE(printed_texts(host.ops)[0].find("too long"), std::string::npos);
}

TEST_F(Startup, LostCallerMidPassLeavesNothingBehind) {
  library({"a message of some length"});
  run_until_polls(5);
  EXPECT_EQ(host.live_blocks(), 0);
  EXPECT_EQ(host.open_files(), 0u);
}

TEST_F(Startup, AllocationFailureWaitsOneDelayPerRetry) {
  library({"hi"});
  host.failMalloc = true;
  int pauses = 0;
  host.onPause = [&pauses](testhost::RecordingHost& h) {
    if (++pauses == 3) {
      h.failMalloc = false;
      h.type("q");
    }
  };
  EXPECT_EQ(run({"-d", "30"}), RunEnd::Exited);
  EXPECT_EQ(host.ops, (Ops{"set_color 1", "pause_ms 30", "pause_ms 30", "pause_ms 30", "goto_xy 60 5", "poll_key 113",
                           "set_color 0", "goto_xy 1 22", "pex_exit"}));
}

TEST_F(Startup, EveryRunStartsFromTheDefaults) {
  library({"hi"});
  host.type("q");
  run({"-x", "5", "-w", "3"});
  EXPECT_EQ(host.ops[1], "goto_xy 8 5");
  host.ops.clear();
  host.type("q");
  run();
  EXPECT_EQ(host.ops[1], "goto_xy 60 5");
}

}  // namespace
