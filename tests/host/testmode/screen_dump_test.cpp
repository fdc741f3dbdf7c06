// What --screen writes: the characters of the screen, then their attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pbhost/testmode/screen_dump.h"

namespace pbhost {
namespace {

TEST(ScreenDump, CharactersThenAttributes) {
  term::CellGrid grid;
  grid.at(1, 1) = {'A', 0x1F};
  grid.at(80, 25) = {0xFE, 0xC4};
  // A cell with character 0 has to come out as a blank, or the first line would break off after
  // the A.
  grid.at(2, 1) = {0, 0x07};
  const auto dump = screen_dump(grid);
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; at < dump.size(); at = next + 1) {
    next = dump.find('\n', at);
    ASSERT_NE(next, std::string::npos) << "every line ends in a line feed";
    lines.push_back(dump.substr(at, next - at));
  }
  // 25 rows of characters, an empty line and 25 rows of attributes make 51.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "A" + std::string(79, ' '));
  EXPECT_EQ(lines[24], std::string(79, ' ') + "\xE2\x96\xA0");
  EXPECT_EQ(lines[25], "");
  std::string grey;
  for (int col = 2; col <= 80; ++col) grey += "07";
  EXPECT_EQ(lines[26], "1f" + grey);
  // Each attribute takes two hexadecimal digits, so a row has 160 and column 80 starts at 158.
  EXPECT_EQ(lines[50].substr(158), "c4");
  EXPECT_EQ(lines[50].size(), 160u);
}

}  // namespace
}  // namespace pbhost
