#include "term/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, EveryByteExceptNulRoundTripsThroughUnicode) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(term::unicode_to_cp437(term::cp437_to_unicode(byte)), byte) << "byte " << b;
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x41, "A"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"}, {0xB2, "\u2593"}, {0xC4, "\u2500"},
      {0xE1, "\u00DF"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(term::cp437_to_utf8(c.byte), c.utf8) << "byte " << int(c.byte);
}

TEST(Cp437, UnknownCodePointHasNoByte) {
  EXPECT_FALSE(term::unicode_to_cp437(U'\u20AC').has_value());  // euro sign
  EXPECT_FALSE(term::unicode_to_cp437(U'\U0001F600').has_value());
  EXPECT_EQ(term::unicode_to_cp437(U' '), 0x20);  // not NUL, which also looks blank
}

TEST(Cp437, RawSafeBytesAreNeverControls) {
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t safe = term::cp437_raw_safe(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(safe >= 0x20 && safe != 0x7F) << "byte " << b;
    if (b >= 0x20 && b != 0x7F) {
      EXPECT_EQ(safe, b);
    }
  }
  EXPECT_EQ(term::cp437_raw_safe(0x00), ' ');
  EXPECT_EQ(term::cp437_raw_safe(0x10), '>');
}

}  // namespace
