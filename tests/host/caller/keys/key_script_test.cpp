/*
 * Checks keys scripted ahead of time: parse_key_option() turns an option's text into a time in
 * milliseconds and the bytes to type, and KeyScript hands out those bytes once their time has
 * come.
 */
#include <gtest/gtest.h>

#include "host/pbhost/caller/keys/key_script.h"

namespace pbhost {
namespace {

TEST(ParseKeyOption, TimeAndEscapes) {
  struct Case {
    const char* option;
    std::int64_t at_ms;
    std::string bytes;
  };
  // Digits before the first colon are the time; without them the whole text is keys at time 0. So
  // "12:30" is "30" at 12 ms and "7::" is ":" at 7 ms, but ":x" and "x:5" stay whole.
  for (const Case& c :
       {Case{"250:abc", 250, "abc"}, Case{"abc", 0, "abc"}, Case{"0:", 0, ""}, Case{"1:a\\r\\n\\tb", 1, "a\r\n\tb"},
        Case{"\\\\x", 0, "\\x"}, Case{"\\x1b\\xFA\\x00", 0, std::string("\x1b\xfa\0", 3)}, Case{"12:30", 12, "30"},
        Case{":x", 0, ":x"}, Case{"x:5", 0, "x:5"}, Case{"7::", 7, ":"}}) {
    SCOPED_TRACE(c.option);
    std::string message;
    const auto keys = parse_key_option(c.option, message);
    ASSERT_TRUE(keys) << message;
    EXPECT_EQ(keys->at_ms, c.at_ms);
    EXPECT_EQ(keys->bytes, c.bytes);
  }
}

TEST(ParseKeyOption, BadEscapesAreRefusedWithAReason) {
  // In order: a backslash with nothing after it, an unknown escape, one hex digit instead of two,
  // a digit that isn't hex, and a time too big for 64 bits.
  for (const char* option : {"a\\", "\\q", "\\x4", "\\xg0", "99999999999999999999:a"}) {
    SCOPED_TRACE(option);
    std::string message;
    EXPECT_FALSE(parse_key_option(option, message));
    EXPECT_FALSE(message.empty());
  }
}

TEST(KeyScript, BytesComeDueByTimeAndEqualTimesKeepTheirOrder) {
  // Given out of order on purpose. The entry without bytes is not waited for, so the first time is
  // 100, not 0, and "c" stays ahead of "d" at 300.
  KeyScript script({{300, "c"}, {100, "ab"}, {300, "d"}, {0, ""}});
  EXPECT_EQ(script.next_time(), 100);
  EXPECT_EQ(script.take_due(99), "");
  EXPECT_EQ(script.take_due(100), "ab");
  EXPECT_EQ(script.next_time(), 300);
  EXPECT_EQ(script.take_due(1000), "cd");
  EXPECT_TRUE(script.empty());
  EXPECT_EQ(script.next_time(), std::nullopt);
}

}  // namespace
}  // namespace pbhost
