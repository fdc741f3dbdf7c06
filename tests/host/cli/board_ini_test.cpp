// The [BOARD] section as the node server reads it: every key, the values
// it refuses (and why), and the welcome screen read as a shared file is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "host/pbhost/cli/board_ini.h"
#include "test_support.h"

namespace pbhost {
namespace {

using host_test::TempDir;
using host_test::write_file;

// Writes small INI files into a scratch directory, reads them with read_board_ini and checks what
// comes back: settings when the file is accepted, an error text when it is not. read() puts a
// test's lines into a [board] section between two others, so each test also runs with neighbours
// whose keys must not leak in. Accepted settings are then laid over a ServerSettings by
// with_board, which is how the INI and the command line meet. Files that a key names must exist
// before the INI is read.
class BoardIni : public ::testing::Test {
 protected:
  // The text must end with its own line break, or [OTHER] would run on from the last value. The
  // NAME in that section would replace the board's if sections were not kept apart.
  BoardIniResult read(const std::string& board) {
    write_file(dir / "glidran.ini",
               "[GLIDRAN]\r\nDQP_MSG=g:\\\r\n\r\n[board]\r\n" + board + "[OTHER]\r\nNAME=not ours\r\n");
    return read_board_ini(dir.file("glidran.ini"));
  }
  // GoogleTest builds the fixture anew for each test, so no test sees another's files.
  TempDir dir;
};

TEST_F(BoardIni, EveryKeyIsTakenAndAbsentKeysKeepTheCommandLines) {
  // WELCOME= is loaded while the INI is read, so this file comes first. Its bare name is looked up
  // in the INI's own directory.
  write_file(dir / "welcome.ans", std::string("\x1b[1;33mHarbour\x1b[0m\r\n\x1a"
                                              "SAUCE00 junk"));
  const auto result = read(
      "NAME = The Harbour BBS \r\nWELCOME=welcome.ans\r\nSCROLLER=-f 14  -Y 6 -d 60 -x 10 -w 50\r\n"
      "SYSOP=Ann Smith, ,Bob\r\nTITLE_COLOUR=0x4E\r\nkey_colour=11\r\nIDLE_MINUTES=0\r\nMAX_PER_ADDRESS=5\r\n"
      "RATE_CONNECTS=0\r\nKEY_RATE=250\r\nSYSOP_LEVEL=200\r\nNEW_USERS=no\r\n");
  ASSERT_TRUE(result.settings) << result.error;
  const BoardSection& board = *result.settings;
  EXPECT_EQ(board.look.name, "The Harbour BBS");
  EXPECT_EQ(board.look.welcome, "\x1b[1;33mHarbour\x1b[0m\r\n") << "the SAUCE record behind the DOS end of file";
  EXPECT_EQ(board.look.colours.title, 0x4E);
  EXPECT_EQ(board.look.colours.key, 11);
  // Not set in the INI, so it keeps its default although its neighbours changed.
  EXPECT_EQ(board.look.colours.text, MenuColours{}.text);
  // The double space before -Y yields no empty argument, and the case of each option letter is
  // kept.
  EXPECT_EQ(board.scroller_args, (std::vector<std::string>{"-f", "14", "-Y", "6", "-d", "60", "-x", "10", "-w", "50"}));
  // Names are trimmed and the blank one between the commas is dropped.
  EXPECT_EQ(board.sysops, (std::vector<std::string>{"Ann Smith", "Bob"}));

  ServerSettings base;
  // Not zero, so that the INI's IDLE_MINUTES=0 can be seen to win: a written zero is a value, not
  // an absent key.
  base.idle_minutes = 10;
  base.max_backlog = 4096;
  base.pex_args = {"-s", "/srv/lib"};
  const ServerSettings calls = with_board(base, board);
  EXPECT_EQ(calls.idle_minutes, 0);
  EXPECT_EQ(calls.max_per_address, 5);
  EXPECT_EQ(calls.rate_connects, 0);
  EXPECT_EQ(calls.key_rate, 250);
  EXPECT_EQ(calls.sysop_level, 200);
  EXPECT_FALSE(calls.new_users);
  // No key in the INI names this, so the base value must come through.
  EXPECT_EQ(calls.rate_seconds, base.rate_seconds);
  EXPECT_EQ(calls.max_backlog, 4096u);
  EXPECT_EQ(calls.pex_args.front(), "-s");
  EXPECT_EQ(calls.pex_args.back(), "50") << "the INI's scroller options come last, so they win";
  EXPECT_EQ(calls.board.name, "The Harbour BBS");
  EXPECT_EQ(calls.sysops.size(), 2u) << "SYSOP= in place of --sysop";

  // No [BOARD] at all: the command line's settings and the default look.
  write_file(dir / "plain.ini", "[GLIDRAN]\r\nDQP_MSG=g:\\\r\n");
  const auto plain = read_board_ini(dir.file("plain.ini"));
  ASSERT_TRUE(plain.settings) << plain.error;
  base.sysops = {"Root"};
  EXPECT_EQ(with_board(base, *plain.settings).idle_minutes, 10);
  EXPECT_TRUE(with_board(base, *plain.settings).new_users) << "a board takes new callers unless it says not";
  // Neither the file nor base sets a level, so this is the default in ServerSettings.
  EXPECT_EQ(with_board(base, *plain.settings).sysop_level, 255);
  EXPECT_EQ(with_board(base, *plain.settings).sysops, std::vector<std::string>{"Root"}) << "no SYSOP=: --sysop's";
  EXPECT_EQ(plain.settings->look.name, BoardLook{}.name);
}

TEST_F(BoardIni, TheSampleIsGood) {
  // Reads the sample in the source tree: renaming its board, or giving it a limit or an unknown
  // key, fails this test.
  const auto sample = read_board_ini(std::string(GLIDRAN_SOURCE_DIR) + "/samples/glidran.ini");
  ASSERT_TRUE(sample.settings) << sample.error;
  EXPECT_EQ(sample.settings->look.name, "Glidran demo host");
  EXPECT_TRUE(sample.settings->limits.empty()) << "the sample leaves the limits to the command line";
  EXPECT_TRUE(sample.settings->unknown_keys.empty());
}

TEST_F(BoardIni, AKeyItDoesNotKnowIsNamedAndTheRestTaken) {
  // FROBNICATE and frobnicate differ only in case and are both listed, while the line behind the
  // semicolon adds nothing. The indented, lower-case name= still sets the name.
  const auto result = read(
      "FROBNICATE=1\r\n; IDEL_MINUTES=3 is a comment\r\n\r\n  name=Harbour\r\nIDEL_MINUTES = 3\r\n"
      "frobnicate=2\r\n");
  ASSERT_TRUE(result.settings) << result.error;
  EXPECT_EQ(result.settings->look.name, "Harbour");
  EXPECT_EQ(result.settings->unknown_keys, (std::vector<std::string>{"FROBNICATE", "IDEL_MINUTES", "frobnicate"}))
      << "each as written, once; other sections' keys are theirs";
}

TEST_F(BoardIni, AWrongValueMakesTheFileWrongAndSaysWhich) {
  // One byte over the limit of 65536. The link made next points at this same file, yet its case
  // expects the symbolic link to be the reason given.
  write_file(dir / "big.ans", std::string(64 * 1024 + 1, 'x'));
  ASSERT_EQ(::symlink(dir.file("big.ans").c_str(), dir.file("link.ans").c_str()), 0);
  struct Case {
    std::string board;
    // A piece of the message to look for, not the whole of it.
    std::string error;
  };
  // Several rows sit just past a limit: 41 characters for NAME, 36 for a sysop, 256 for an
  // attribute, 26 for a row. Others have a value in range but a form that is refused: -000 is
  // zero, yet its sign rules it out. Hex is good for TITLE_COLOUR, as 0x4E above shows, but not
  // for SCROLLER or IDLE_MINUTES.
  const std::vector<Case> cases{
      {"NAME=" + std::string(41, 'n') + "\r\n", "NAME=nnnn"},
      {"NAME=Evil\x1b[2J\r\n", "is not 1 to 40 printable characters"},
      {"TITLE_COLOUR=256\r\n", "TITLE_COLOUR=256 in [BOARD] is not a PC text attribute from 0 to 255"},
      {"STATUS_COLOUR=green\r\n", "STATUS_COLOUR=green"},
      {"IDLE_MINUTES=-1\r\n", "IDLE_MINUTES=-1 in [BOARD] is not a number from 0 to 1000000"},
      {"MAX_PER_ADDRESS=0\r\n", "MAX_PER_ADDRESS=0 in [BOARD] is not a number from 1"},
      {"SCROLLER=-s /etc/passwd\r\n", "has \"-s\": the options are -f colour, -x column, -w width, -y row, -d ms"},
      {"SCROLLER=-f\r\n", "needs a number from 0 to 255 after -f"},
      {"SCROLLER=-y 26\r\n", "needs a number from 1 to 25 after -y"},
      // The scroller reads its numbers as decimal.
      {"SCROLLER=-f 0x0E\r\n", "needs a number from 0 to 255 after -f"},
      {"SCROLLER=-f -000\r\n", "needs a number from 0 to 255 after -f"},
      {"TITLE_COLOUR=0x-0\r\n", "TITLE_COLOUR=0x-0"},
      {"IDLE_MINUTES=0x10\r\n", "IDLE_MINUTES=0x10"},
      {"SYSOP=Ann," + std::string(36, 'b') + "\r\n", "a name is 1 to 35 printable characters"},
      {"NEW_USERS=maybe\r\n", "NEW_USERS=maybe"},
      {"SYSOP_LEVEL=256\r\n", "is not a number from 0 to 255"},
      {"WELCOME=missing.ans\r\n",
       "WELCOME=missing.ans in [BOARD] cannot be shown: " + dir.file("missing.ans") + " No such file or directory"},
      {"WELCOME=link.ans\r\n", "is a symbolic link"},
      {"WELCOME=" + dir.str() + "\r\n", "is not a regular file"},
      {"WELCOME=big.ans\r\n", "is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    const auto result = read(c.board);
    EXPECT_FALSE(result.settings) << c.board;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.board << ": " << result.error;
  }
}

TEST_F(BoardIni, AFileThatCannotBeReadIsWrong) {
  ::mkfifo(dir.file("fifo.ini").c_str(), 0600);
  // The 9 bytes of the section line and 65536 semicolons make 65545. The filler is only a comment,
  // so size is all there is to refuse.
  write_file(dir / "huge.ini", "[BOARD]\r\n" + std::string(64 * 1024, ';'));
  using Case = std::pair<std::string, std::string>;
  for (const auto& [path, error] :
       {Case{dir.file("none.ini"), "cannot read " + dir.file("none.ini") + ": No such file"},
        Case{dir.file("fifo.ini"), "not a regular file"}, Case{dir.file("huge.ini"), "is larger than 65536 bytes"}}) {
    // A plain blocking open of a FIFO for reading waits for a writer, and here there is none: a
    // reader that did so would hang the test, not fail it.
    const auto result = read_board_ini(path);
    EXPECT_FALSE(result.settings) << path;
    EXPECT_NE(result.error.find(error), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace pbhost
