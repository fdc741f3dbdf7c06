// How a data file is cut into messages, checked on the whole index file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

struct CuttingCase {
  const char* name;
  std::string data;
  std::vector<long> positions;
};

void PrintTo(const CuttingCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const CuttingCase kCuttingCases[] = {
    {"CrLfLineEnds", "first message\r\nsecond\r\n", {0, 15}},
    {"BareLfLineEnds", "first message\nsecond\n", {0, 14}},
    {"CrsInsideALineStillCountAsBytes", "ab\rcd\r\r\nef\n", {0, 8}},
    {"CrsBeforeTheFirstCharacterAreSkipped", "\r\rxy\n\r\nzz\n", {2, 7}},
    {"CrsDoNotCountTowardsTheCut", repeated('a', 100) + "\r" + repeated('b', 79) + "\nzz\n", {0, 181}},
    {"CtrlZEndsTheText", "first\n\x1Asecond\n", {0}},
    {"CtrlZInMidLineEndsTheLastMessage",
     "ab\x1A"
     "cd\n",
     {0}},
    {"LongLineIsCutInto179CharacterPieces", repeated('x', 400) + "\n", {0, 179, 358}},
    {"Line179CharactersLongLeavesItsLineFeedAlone", repeated('y', 179) + "\nnext\n", {0, 180}},
    {"Line178CharactersLongIsOneMessage", repeated('y', 178) + "\nnext\n", {0, 179}},
    {"OneCharacterLastLineIsNotAMessage", "abc\nd", {0}},
    {"TwoCharacterLastLineIsAMessage", "abc\nde", {0, 4}},
    {"EmptyFile", "", {}},
    {"OnlyBlankLines", "\n\r\n\n", {}},
    {"BlankLinesBetweenMessages", "alpha\n\nbeta\r\n\r\n\ngamma\n", {0, 7, 16}},
    // A message is the C string read: a NUL byte ends it.
    {"LineStartingWithNulIsNoMessage", std::string("\0bc\nde\n", 6), {4}},
    {"NulAfterOneCharacterLeavesNoMessage", std::string("a\0cd\nef\n", 7), {5}},
    {"NulAfterTwoCharactersLeavesAMessage", std::string("ab\0d\nef\n", 7), {0, 5}},
};

class Cutting : public testing::TestWithParam<CuttingCase> {};

TEST_P(Cutting, IndexHoldsThePositionOfEveryMessage) {
  const CuttingCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("x.gld"), c.data);
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(c.positions));
  // The data file is only read.
  EXPECT_EQ(read_file(dir.file("x.gld")), c.data);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Cutting, testing::ValuesIn(kCuttingCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The layout spelled out byte by byte, independent of expected_index().
TEST(IndexLayout, ThreeMessagesBetweenBlankLines) {
  TempDir dir;
  write_file(dir.file("x.gld"), "\nfirst\n\nsecond\n\n\nthird\n");
  console::TextScreen screen;
  ASSERT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
  const std::string index = read_file(dir.file("x.glx"));
  ASSERT_EQ(index.size(), 158u);
  EXPECT_EQ(index.substr(0, 21), "Glidran index file.\r\n");
  EXPECT_EQ(index.substr(80, 10), std::string("GLn-iDX\0\0\0", 10));
  EXPECT_EQ(index.substr(90, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(index.substr(152, 6), std::string("\x01\x00\x08\x00\x11\x00", 6));
}

TEST(IndexLayout, ReplacesALongerOldIndexWhole) {
  TempDir dir;
  write_file(dir.file("x.glx"), std::string(4000, 'o'));
  write_file(dir.file("x.gld"), "only one\n");
  console::TextScreen screen;
  ASSERT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index({0}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"x.gld", "x.glx"}));
}

}  // namespace
}  // namespace indexer_test
