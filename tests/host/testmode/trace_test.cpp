/*
 * Checks the two text forms of a trace: strings quoted in plain ASCII, and ring words in
 * hexadecimal.
 */
#include <gtest/gtest.h>

#include "host/pbhost/testmode/trace.h"

namespace pbhost {
namespace {

TEST(TraceQuote, EscapesEverythingOutsidePrintableAscii) {
  struct Case {
    std::string text, quoted;
  };
  // The zero byte needs the counted constructor, because a string made from the literal "\0" would
  // end before it and be empty.
  for (const Case& c :
       {Case{"plain text ~", "\"plain text ~\""}, Case{"a\\b\"c", "\"a\\\\b\\\"c\""}, Case{"\n\r\t", "\"\\n\\r\\t\""},
        Case{"\x01\x1b\x7f", "\"\\x01\\x1b\\x7f\""}, Case{"\xFA\xe1\xFF", "\"\\xfa\\xe1\\xff\""},
        Case{std::string(1, '\0'), "\"\\x00\""}, Case{"", "\"\""}}) {
    EXPECT_EQ(trace_quote(c.text), c.quoted);
  }
}

TEST(TraceRing, FourUpperCaseHexDigitsPerWordAndNothingWhenEmpty) {
  EXPECT_EQ(trace_ring({}), "ring");
  EXPECT_EQ(trace_ring({0x000D, 0x1C0D, 0xABCD, 0x0001}), "ring 000D 1C0D ABCD 0001");
}

}  // namespace
}  // namespace pbhost
