#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pex/alerts.h"
#include "tests/pex/pex_fixture.h"

namespace {

using testhost::print_op;
using testhost::RecordingHost;

TEST(CenterText, PlacesAndCuts) {
  struct Case {
    const char* text;
    std::uint16_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"***SHUTTING DOWN***", 80, std::string(30, ' ') + "***SHUTTING DOWN***" + std::string(31, ' ')},
      {"***Incoming Communication***", 80,
       std::string(26, ' ') + "***Incoming Communication***" + std::string(26, ' ')},
      {"ABCDEFGH", 5, "ABCDE"},
      {"AB", 5, " AB  "},
      {"", 3, "   "},
      {"AB", 0, ""},
  };
  for (const auto& c : cases) {
    char field[256];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(std::string(pex::center_text(field, c.text, c.width)), c.expected) << c.text << " " << c.width;
  }
}

TEST(SweepText, HighlightRunsFromThirdToLastCharacter) {
  RecordingHost host;
  pex::sweep_text("ABCDE", 10, 3);
  std::vector<std::string> expected = {"set_color 8", "goto_xy 10 3", print_op("ABCDE")};
  const std::string text = "ABCDE";
  for (int head = 3; head <= 4; ++head) {
    const int ramp[] = {7, 15, 7, 8};
    for (int k = 0; k < 4; ++k) {
      expected.push_back("goto_xy " + std::to_string(10 + head - k) + " 3");
      expected.push_back("set_color " + std::to_string(ramp[k]));
      expected.push_back("putchar " + std::to_string(text[head - k]));
      expected.push_back("pause_ms 12");
    }
  }
  testhost::append(expected, {"set_color 8", "goto_xy 12 3", print_op("CDE")});
  EXPECT_EQ(host.ops, expected);
  // First highlight draw at x + 3, last at x + L - 4.
  EXPECT_EQ(host.ops[3], "goto_xy 13 3");
  EXPECT_EQ(host.ops[host.ops.size() - 7], "goto_xy 11 3");
}

TEST(SweepText, ThreeCharactersArePrintedTwiceWithoutHighlight) {
  RecordingHost host;
  pex::sweep_text("ABC", 4, 9);
  EXPECT_EQ(host.ops, (std::vector<std::string>{"set_color 8", "goto_xy 4 9", print_op("ABC"), "set_color 8",
                                                "goto_xy 4 9", print_op("ABC")}));
}

TEST(SweepText, ShorterTextsStayInsideTheText) {
  RecordingHost host;
  pex::sweep_text("AB", 4, 9);
  EXPECT_EQ(host.ops, (std::vector<std::string>{"set_color 8", "goto_xy 4 9", print_op("AB"), "set_color 8",
                                                "goto_xy 4 9", print_op("AB")}));
}

TEST(FlashText, FiveColoursEndingAtRest) {
  RecordingHost host;
  pex::flash_text("HI", 2, 8, 120);
  std::vector<std::string> expected;
  for (const int color : {8, 7, 15, 7, 8}) {
    testhost::append(expected, {"goto_xy 2 8", "set_color " + std::to_string(color), print_op("HI"), "pause_ms 120"});
  }
  EXPECT_EQ(host.ops, expected);
}

TEST(Banner, EveryByteOfTheBox) {
  RecordingHost host;
  pex::draw_banner();
  ASSERT_EQ(host.ops.size(), 8u);
  EXPECT_EQ(host.ops[0], print_op("\x1b[0m"));
  EXPECT_EQ(host.ops[1], "goto_xy 1 1");
  const std::string rule(76, '\xCD');
  const auto texts = testhost::printed_texts(host.ops);
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[1], "\x0C\r\n\x05\xD5" + rule + "\xB8");
  EXPECT_EQ(texts[2], "\r\n\x05\xB3\x01" + std::string(31, ' ') +
                          "PB/Glidran v.99\xE1"
                          "6" +
                          std::string(28, ' ') + "\x05\xB3\x01");
  EXPECT_EQ(texts[4], "\r\n\x05\xC6" + rule + "\xB5");
  EXPECT_EQ(texts[5], "\r\n\x05\xB3\x03" + std::string(25, ' ') + "Glidran Communications Manager" +
                          std::string(21, ' ') + "\x05\xB3");
  EXPECT_EQ(texts[6], "\r\n\x05\xD4" + rule + "\xBE");

  // The credit row is ours to word, but framed and 76 printable columns wide.
  const std::string& credit = texts[3];
  ASSERT_EQ(credit.size(), 5u + 76u + 3u);
  EXPECT_EQ(credit.substr(0, 5), "\r\n\x05\xB3\x01");
  EXPECT_EQ(credit.substr(81), "\x05\xB3\x01");
  for (const char c : credit.substr(5, 76)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
}

}  // namespace
