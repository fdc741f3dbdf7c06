/*
 * Checks the parser of door32.sys drop files on text held in memory, then the reader that fetches
 * such a file from disk. A valid eleven-line list is the base: with() replaces one line and
 * joined() turns the list into file text, so a refusal can be traced to the line that was changed.
 * A result carries either the parsed file or an error text. Refusals are matched by a part of
 * their message, so the wording that names the line and the field is under test too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/pbhost/node/door32_file.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

// The lines of a telnet caller's drop file, to be spoiled one at a time.
std::vector<std::string> good_lines() {
  return {"2", "7", "115200", "Stand-in BBS", "42", "Ada Lovelace", "ada", "100", "30", "1", "3"};
}

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// Takes the line number as the error messages count it, from 1 to 11, and subtracts one for the
// index: with(11, "5") changes lines[10]. Nothing checks the range, so 0 or 12 would write outside
// the vector.
std::vector<std::string> with(std::size_t line, std::string value) {
  auto lines = good_lines();
  lines[line - 1] = std::move(value);
  return lines;
}

TEST(Door32File, EveryFieldOfAGoodFile) {
  const auto parsed = parse_door32(joined(good_lines()));
  ASSERT_TRUE(parsed.file) << parsed.error;
  const Door32File& f = *parsed.file;
  EXPECT_EQ(f.comm_type, CommType::Telnet);
  EXPECT_EQ(f.handle, 7);
  EXPECT_EQ(f.baud, 115200);
  EXPECT_EQ(f.bbs_name, "Stand-in BBS");
  EXPECT_EQ(f.user_record, 42);
  EXPECT_EQ(f.real_name, "Ada Lovelace");
  EXPECT_EQ(f.handle_name, "ada");
  EXPECT_EQ(f.security_level, 100);
  EXPECT_EQ(f.minutes_left, 30);
  EXPECT_EQ(f.emulation, Emulation::Ansi);
  EXPECT_EQ(f.node, 3);
  // Both names are filled here, so this shows that the handle goes before the real name.
  EXPECT_EQ(f.user_name(), "ada");
}

TEST(Door32File, WhatBbsPackagesWriteIsRead) {
  struct Case {
    const char* what;
    std::string text;
    int node;
    std::string user;
  };
  auto local = with(1, "0");
  local[1] = "0";
  local[2] = "0";
  const std::vector<Case> cases{
      {"LF lines", joined(good_lines(), "\n"), 3, "ada"},
      {"no line end after the last line", joined(good_lines()).substr(0, joined(good_lines()).size() - 2), 3, "ada"},
      {"blank-padded fields", joined(with(11, "  12 \t")), 12, "ada"},
      {"no handle: the real name", joined(with(7, "")), 3, "Ada Lovelace"},
      {"lines past the eleventh", joined(good_lines()) + "extra\r\n\x01junk\r\n", 3, "ada"},
      {"a DOS end-of-file byte", joined(good_lines()) + "\x1a\x01\x02", 3, "ada"},
      {"a local caller", joined(local), 3, "ada"},
      {"the highest node", joined(with(11, "250")), 250, "ada"},
      {"a CP437 name", joined(with(7, "J\x94rg")), 3, "J\x94rg"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_door32(c.text);
    // Stops the test on a refusal, because the next two checks dereference parsed.file.
    ASSERT_TRUE(parsed.file) << c.what << ": " << parsed.error;
    EXPECT_EQ(parsed.file->node, c.node) << c.what;
    EXPECT_EQ(parsed.file->user_name(), c.user) << c.what;
  }
}

TEST(Door32File, EveryMalformedFileIsRefusedSayingWhere) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // part of the message
  };
  // The expected line is the first one at fault. Four lines given means the fifth, the user record
  // number, is the one reported missing. Limits are tried one step outside: node 0 and 251 around
  // 1 to 250, and 129 characters against 128. The binary case passes its length of 10, since the
  // text holds NUL bytes, and splits the literal after \x7f, because the E of ELF is a hex digit
  // and would be read into the escape.
  const std::vector<Case> cases{
      {"empty", "", "0 of its 11 lines; the comm type is missing"},
      {"too few lines", joined({"2", "7", "115200", "BBS"}), "4 of its 11 lines; the user record number is missing"},
      {"the last line missing", joined([] {
         auto lines = good_lines();
         // Ten complete lines remain, so the missing node number is the only thing wrong.
         lines.pop_back();
         return lines;
       }()),
       "the node number is missing"},
      {"a non-numeric handle", joined(with(2, "seven")), "line 2 (comm handle) is not a number: \"seven\""},
      {"a number with junk behind", joined(with(3, "2400bps")), "line 3 (baud rate) is not a number"},
      {"a negative handle", joined(with(2, "-1")), "line 2 (comm handle) is -1, outside 0 to"},
      {"an empty number", joined(with(9, "")), "line 9 (minutes left) is not a number: \"\""},
      {"negative minutes", joined(with(9, "-5")), "line 9 (minutes left) is -5, outside 0 to"},
      {"node 0", joined(with(11, "0")), "line 11 (node number) is 0, outside 1 to 250"},
      // Beyond any BBS: a door would tell thousands of nodes nobody serves.
      {"a node beyond any BBS's", joined(with(11, "251")), "line 11 (node number) is 251, outside 1 to 250"},
      {"a node beyond the host's", joined(with(11, "32768")), "line 11 (node number) is 32768, outside 1 to 250"},
      {"a node beyond any number", joined(with(11, "99999999999999999999")), "line 11 (node number) is 9999"},
      {"an unknown comm type", joined(with(1, "3")), "line 1 (comm type) is 3: known are 0 (local), 1 (serial)"},
      {"a negative comm type", joined(with(1, "-2")), "line 1 (comm type) is -2: known are"},
      {"an unknown emulation", joined(with(10, "5")), "line 10 (emulation) is 5: known are 0 (ASCII)"},
      {"no name at all", joined([] {
         auto lines = with(6, " ");
         lines[6] = "";
         return lines;
       }()),
       "lines 6 and 7 (real name, handle) are both empty"},
      {"an over-long line", joined(with(4, std::string(129, 'B'))), "line 4 is longer than 128 characters"},
      {"an escape sequence in a name", joined(with(7, "\x1b[2Jada")), "line 7 holds the control byte 0x1B"},
      {"a lone CR inside a line", joined(with(6, "Ada\rLovelace")), "line 6 holds the control byte 0x0D"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "line 1 holds the control byte 0x02"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_door32(c.text);
    EXPECT_FALSE(parsed.file) << c.what;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.what << ": " << parsed.error;
  }
}

TEST(Door32File, TheFileIsReadFromAPathOrItsFolderAndNothingElse) {
  TempDir dir;
  write_file(dir / "door32.sys", joined(good_lines()));
  // The file itself, its folder, and the folder with a closing slash must all lead to the same
  // file.
  for (const std::string& path : {dir.file("door32.sys"), dir.str(), dir.str() + "/"}) {
    const auto read = read_door32_file(path);
    ASSERT_TRUE(read.file) << path << ": " << read.error;
    EXPECT_EQ(read.file->node, 3);
  }
  // A folder of a DOS-minded BBS: the name in any case.
  for (const char* name : {"DOOR32.SYS", "Door32.Sys"}) {
    // A fresh folder for each spelling, so that no other drop file is there to be found instead.
    TempDir upper;
    write_file(upper / name, joined(with(11, "5")));
    const auto read = read_door32_file(upper.str());
    ASSERT_TRUE(read.file) << name << ": " << read.error;
    EXPECT_EQ(read.file->node, 5);
  }

  // The link points to a valid file, so being a link is the only ground for refusing it.
  ASSERT_EQ(::symlink(dir.file("door32.sys").c_str(), dir.file("link.sys").c_str()), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here: a
  // reader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("fifo.sys").c_str(), 0600), 0);
  // The first eleven lines are valid and the parser ignores lines after them, so the size alone
  // must cause the refusal.
  write_file(dir / "big.sys", joined(good_lines()) + std::string(4096, '\n'));
  write_file(dir / "bad.sys", joined(with(11, "x")));
  ::mkdir(dir.file("empty").c_str(), 0700);
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases{
      {dir.file("missing.sys"), "cannot open the drop file " + dir.file("missing.sys") + ": No such file"},
      {dir.file("empty"), "cannot open the drop file " + dir.file("empty") + "/door32.sys: No such file"},
      {dir.file("link.sys"), "the drop file " + dir.file("link.sys") + " is a symbolic link"},
      {dir.file("fifo.sys"), "the drop file " + dir.file("fifo.sys") + " is not a regular file"},
      {dir.file("big.sys"), "is larger than 4096 bytes"},
      {dir.file("bad.sys"), "the drop file " + dir.file("bad.sys") + " is malformed: line 11 (node number)"},
  };
  for (const auto& c : cases) {
    const auto read = read_door32_file(c.path);
    EXPECT_FALSE(read.file) << c.path;
    // A file that was read but not parsed gets the parser's message behind its path, as the
    // bad.sys case shows.
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.path << ": " << read.error;
  }
}

}  // namespace
}  // namespace pbhost
