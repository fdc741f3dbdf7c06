// What a door's telnet caller sees, rendered by a terminal emulator that
// nobody here wrote (Debian's python3-pyte), is what pbhost believes it
// has drawn: at moments across a marquee pass, in both character sets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "stand_in_bbs.h"

namespace e2e {
namespace {

// Debian's own interpreter: python3-pyte is installed for it.
constexpr const char* kPython = "/usr/bin/python3";

// CP437 letters, shades, box corners and two 0xFF bytes, which telnet
// sends as IAC IAC: 45 characters.
constexpr char kMessage[] =
    "Gr\x81\xe1"
    "e aus K\x94ln: \xb0\xb1\xb2\xdb \xc9\xcd\xbb caf\x82 \xff\xff na\xefve \xe0\xe1\xe3 \x9c"
    "5";
// After the menu key at 300 ms the scroller starts its pass (87 steps of
// 80 ms): moments while the text grows in, fills the band and slides out.
constexpr int kMoments[] = {1300, 2700, 4100, 5500, 6900};

class E2eDoorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system((std::string(kPython) + " -c 'import pyte' 2>/dev/null").c_str()) == 0) return;
    if (std::getenv("CI") != nullptr) FAIL() << "python3-pyte is needed for the screen test";
    GTEST_SKIP() << "python3-pyte is not installed";
  }
};

TEST_F(E2eDoorScreen, PyteShowsWhatPbhostsModelOfTheCallersScreenHolds) {
  Scratch scratch;
  const Library library(scratch);
  write_file(library.base + ".gld", std::string(kMessage) + "\r\n");
  ASSERT_EQ(run({built("glxidx"), "-s", library.base}).status, 0);
  for (const char* charset : {"cp437", "utf8"}) {
    for (const int moment : kMoments) {
      SCOPED_TRACE(std::string(charset) + " at " + std::to_string(moment) + " ms");
      const std::string dump = scratch / "screen", received = scratch / "received";
      StandInBbs bbs(scratch);
      write_file(bbs.drop_file(), door32_text(door32_lines(bbs.line())));
      bbs.start_door({"--host-dir", scratch.str(), "--drive", "G=" + library.events, "--charset", charset,
                      "--virtual-clock", "--keys", "300:b", "--max-time", std::to_string(moment), "--screen", dump,
                      built("glidran.pex"), "-s", library.base, "-i", library.ini});
      ASSERT_EQ(bbs.wait_door(), 0) << bbs.door_stderr();
      write_file(received, bbs.hand_back());
      const std::vector<std::string> model = test_support::lines_of(read_file(dump));
      ASSERT_GE(model.size(), 5u);
      EXPECT_NE(model[4].find_first_not_of(' '), std::string::npos) << "the band is empty: " << model[4];
      EXPECT_NE(model[19].find("You chose Bulletins"), std::string::npos) << model[19];

      const Exit compared = run({kPython, source_file("tests/e2e/pyte_screen.py"), received, charset, dump});
      EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
    }
  }
}

}  // namespace
}  // namespace e2e
