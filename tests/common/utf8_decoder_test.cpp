// What counts as valid UTF-8, and where a bad sequence is found.
#include "common/utf8_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using glidran::Utf8Decoder;

// The bytes as the decoder reads them: each character as U+XXXX, each bad
// sequence as "!"; a byte that broke a sequence is read again. A sequence
// still open at the end shows as "…".
std::string read_all(std::string_view bytes) {
  Utf8Decoder decoder;
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    switch (decoder.feed(static_cast<unsigned char>(bytes[i]))) {
      case Utf8Decoder::Step::More: ++i; break;
      case Utf8Decoder::Step::Char: {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X ", static_cast<unsigned>(decoder.code_point()));
        out += text;
        ++i;
        break;
      }
      case Utf8Decoder::Step::Invalid:
        out += "! ";
        ++i;
        break;
      case Utf8Decoder::Step::Broken: out += "! "; break;
    }
  }
  if (decoder.in_sequence()) out += "\xE2\x80\xA6";
  return out;
}

TEST(Utf8Decoder, TheStandardDefinitionOfValid) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"ASCII and NUL", std::string("A\0", 2), "U+0041 U+0000 "},
      {"each length's first and last", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "U+0080 U+07FF U+0800 U+FFFF U+10000 U+10FFFF "},
      {"the last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "U+D7FF U+E000 "},
      {"overlong two bytes: C0 and C1 start nothing", "\xC0\xAF\xC1\xBF", "! ! ! ! "},
      {"overlong three bytes: found at the second", "\xE0\x80\xAF", "! ! ! "},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", "! ! ! ! "},
      {"a surrogate", "\xED\xA0\x80", "! ! ! "},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "! ! ! ! "},
      {"F5 to FF start nothing", "\xF5\xF8\xFE\xFF", "! ! ! ! "},
      {"a stray continuation",
       "\x80"
       "a",
       "! U+0061 "},
      {"cut short by ASCII: the letter is kept",
       "\xE2\x94"
       "b",
       "! U+0062 "},
      {"cut short by a lead: the next letter is whole", "\xC3\xC3\xA9", "! U+00E9 "},
      {"open at the end", "ok\xF0\x9F\x98", "U+006F U+006B \xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_all(c.bytes), c.read);
  }
}

TEST(Utf8Decoder, ResetForgetsASequenceBegun) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.feed(0xE2), Utf8Decoder::Step::More);
  EXPECT_TRUE(decoder.in_sequence());
  decoder.reset();
  EXPECT_FALSE(decoder.in_sequence());
  EXPECT_EQ(decoder.feed(0x94), Utf8Decoder::Step::Invalid);
  // The range a lead set for its second byte goes with it.
  EXPECT_EQ(decoder.feed(0xE0), Utf8Decoder::Step::More);
  decoder.reset();
  EXPECT_EQ(decoder.feed(0xE1), Utf8Decoder::Step::More);
  EXPECT_EQ(decoder.feed(0x80), Utf8Decoder::Step::More);
}

}  // namespace
