#include "term/sgr.h"

#include <gtest/gtest.h>

#include "term/ansi_screen.h"

namespace {

TEST(Sgr, IbmColourOrderMapsToAnsi) {
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(term::pc_to_ansi_colour(pc), ansi[pc]) << "PC colour " << pc;
}

TEST(Sgr, KnownAttributesFromTheDefault) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x01, "\x1b[34m"},   {0x04, "\x1b[31m"},   {0x1E, "\x1b[1;33;44m"}, {0x0F, "\x1b[1m"},
      {0x09, "\x1b[1;34m"}, {0x0C, "\x1b[1;31m"}, {0x87, "\x1b[5m"},       {0x07, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(term::sgr_change(0x07, c.attr), c.sgr) << int(c.attr);
}

TEST(Sgr, PrefersAResetWhenShorter) {
  EXPECT_EQ(term::sgr_change(0x1E, 0x07), "\x1b[m");
  EXPECT_EQ(term::sgr_change(0xCF, 0x01), "\x1b[0;34m");
  EXPECT_EQ(term::sgr_change(0x1E, 0x1C), "\x1b[31m");  // only the colour that changed
}

// Every change between any two attributes, fed to the terminal model,
// lands on the target; from a non-plain state too.
TEST(Sgr, EveryTransitionReachesItsTarget) {
  for (int from = 0; from < 256; ++from) {
    term::AnsiScreen base;
    base.feed(term::sgr_change(0x07, static_cast<std::uint8_t>(from)));
    ASSERT_EQ(base.attr(), from);
    for (int to = 0; to < 256; ++to) {
      term::AnsiScreen s = base;
      const term::ShortBytes bytes = term::sgr_change(static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to));
      s.feed(bytes);
      ASSERT_EQ(s.attr(), to) << "from " << from << " to " << to;
    }
  }
  term::AnsiScreen reversed;
  reversed.feed("\x1b[1;33;44;7m");
  ASSERT_TRUE(reversed.reverse_video());
  for (int to = 0; to < 256; ++to) {
    term::AnsiScreen s = reversed;
    s.feed(term::sgr_change(reversed.attr(), static_cast<std::uint8_t>(to), false));
    ASSERT_EQ(s.attr(), to);
    ASSERT_FALSE(s.reverse_video());
  }
}

}  // namespace
