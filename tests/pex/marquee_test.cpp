#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pex/marquee.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"
#include "tests/pex/pex_fixture.h"

namespace {

using testhost::append;
using testhost::putchars;
using testhost::RecordingHost;

constexpr std::int16_t kRow = 5;
constexpr std::uint16_t kDelay = 80;

// One step of a pass that finds no key: cursor, poll, the text, the pause.
std::vector<std::string> step(int column, const std::string& written) {
  std::vector<std::string> lines = {"goto_xy " + std::to_string(column) + " " + std::to_string(kRow), "poll_key 0"};
  append(lines, putchars(written));
  lines.push_back("pause_ms " + std::to_string(kDelay));
  return lines;
}

std::vector<std::string> steps(const std::vector<std::pair<int, std::string>>& table) {
  std::vector<std::string> lines;
  for (const auto& [column, written] : table) append(lines, step(column, written));
  return lines;
}

TEST(Marquee, HelloThroughFiveColumns) {
  RecordingHost host;
  EXPECT_EQ(pex::scroll_message("HELLO", 20, kRow, 24, kDelay), 0);
  EXPECT_EQ(host.ops, steps({{24, "H"},
                             {23, "HE"},
                             {22, "HEL"},
                             {21, "HELL"},
                             {20, "HELLO"},
                             {20, "ELLO "},
                             {20, "LLO "},
                             {20, "LO "},
                             {20, "O "},
                             {20, " "},
                             {20, ""}}));
  EXPECT_EQ(host.live_blocks(), 0);
}

TEST(Marquee, EdgeBands) {
  struct Case {
    const char* name;
    const char* message;
    std::int16_t left, right;
    std::vector<std::pair<int, std::string>> table;
  };
  const std::vector<Case> cases = {
      // right - left + 2 steps: the space walks left, then one empty step.
      {"empty message", "", 20, 22, {{22, " "}, {21, " "}, {20, " "}, {20, ""}}},
      {"band of width 0", "AB", 7, 7, {{7, "A"}, {7, "B"}, {7, " "}, {7, ""}}},
      // Never a character right of column 22.
      {"longer than the band",
       "ABCDEF",
       20,
       22,
       {{22, "A"},
        {21, "AB"},
        {20, "ABC"},
        {20, "BCD"},
        {20, "CDE"},
        {20, "DEF"},
        {20, "EF "},
        {20, "F "},
        {20, " "},
        {20, ""}}},
      {"right left of left", "AB", 9, 4, {{9, "A"}, {9, "B"}, {9, " "}, {9, ""}}},
      {"control bytes", "\t\x1b\x7f", 20, 21, {{21, "."}, {20, ".."}, {20, ".."}, {20, ". "}, {20, " "}, {20, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    EXPECT_EQ(pex::scroll_message(c.message, c.left, kRow, c.right, kDelay), 0);
    EXPECT_EQ(host.ops, steps(c.table));
  }
}

TEST(Marquee, KeyWaitingAtTheStartEndsThePassBeforeAnyOutput) {
  RecordingHost host;
  host.type("q");
  EXPECT_EQ(pex::scroll_message("HELLO", 20, kRow, 24, kDelay), 'q');
  EXPECT_EQ(host.ops, (std::vector<std::string>{"goto_xy 24 5", "poll_key 113"}));
  EXPECT_EQ(pex::run().lastKey, 'q');
  EXPECT_EQ(host.live_blocks(), 0);
}

TEST(Marquee, KeyDuringThePassStopsItAtThatStep) {
  RecordingHost host;
  host.keys = {0, 0, 'x'};
  EXPECT_EQ(pex::scroll_message("HELLO", 20, kRow, 24, kDelay), 'x');
  auto expected = steps({{24, "H"}, {23, "HE"}});
  append(expected, {"goto_xy 22 5", "poll_key 120"});
  EXPECT_EQ(host.ops, expected);
}

TEST(Marquee, HighKeysDoNotStopThePassAndTheLastOneIsReturned) {
  RecordingHost host;
  host.keys = {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1};  // the 11th poll is the pass's last
  EXPECT_EQ(pex::scroll_message("HELLO", 20, kRow, 24, kDelay), static_cast<signed char>(0xE1));
  EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "pause_ms 80"), 11);
}

TEST(Marquee, AllocationFailureDrawsAndPollsNothing) {
  RecordingHost host;
  host.failMalloc = true;
  host.type("q");
  EXPECT_EQ(pex::scroll_message("HELLO", 20, kRow, 24, kDelay), static_cast<signed char>(0xE7));
  EXPECT_TRUE(host.ops.empty());
  EXPECT_EQ(host.keys.size(), 1u);
}

TEST(Marquee, PrintCharsStopsAtCountOrEnd) {
  RecordingHost host;
  pex::print_chars("ABC", 2);
  pex::print_chars("AB", 5);
  pex::print_chars("AB", 0);
  EXPECT_EQ(host.ops, (std::vector<std::string>{"putchar 65", "putchar 66", "putchar 65", "putchar 66"}));
}

TEST(StringEdit, Replace) {
  struct Case {
    const char* text;
    const char* find;
    const char* repl;
    const char* expected;
  };
  const Case cases[] = {
      {"A\nB\n", "\n", " ", "A B "},
      {"no match", "\n", " ", "no match"},
      {"aXa", "a", "aa", "aaXaa"},  // inserted text is not searched again
      {"abcabc", "bc", "", "aa"},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.text);
    EXPECT_STREQ(pex::strrepl(buf, c.find, c.repl), c.expected) << c.text;
  }
}

TEST(StringEdit, InsertAtEveryPlace) {
  const std::pair<std::size_t, const char*> cases[] = {{0, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}};
  for (const auto& [pos, expected] : cases) {
    char buf[16] = "abc";
    EXPECT_STREQ(pex::strins(buf, "XY", pos), expected);
  }
}

TEST(StringEdit, RightTrim) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"name  \t\r\n", "name"},
      {"   ", " "},  // keeps its first character
      {"a\v\f", "a"},
      {"caf\x82", "caf\x82"},  // 128 and above are never white space
      {"x \xFF", "x \xFF"},
  };
  for (const auto& [text, expected] : cases) {
    char buf[16];
    std::strcpy(buf, text);
    EXPECT_STREQ(pex::strrtrim(buf), expected);
  }
}

}  // namespace
