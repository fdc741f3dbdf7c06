#include "dos/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wildcard, DosPatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "IN_MSG.1", true},
      {"*.*", "README", true},  // no dot needed
      {"*", "IN_MSG.1", true},
      {"IN_MSG.*", "in_msg.12", true},
      {"IN_MSG.*", "IN_MSG", true},
      {"IN_MSG.*", "IN_MSGX.1", false},
      {"in_msg.3", "IN_MSG.3", true},
      {"JOINED.?", "JOINED.3", true},
      {"JOINED.?", "JOINED.12", false},
      {"JOINED.?", "JOINED.", false},
      {"*.GLX", "glidran.glx", true},
      {"*.GLX", "glidran.gld", false},
      {"A*B*C", "AxxBxxC", true},
      {"A*B*C", "AxxBxxCx", false},
      {"", "", true},
      {"", "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(dos::wildcard_matches(c.pattern, c.name), c.matches);
  }
}

TEST(Wildcard, ManyStarsStayCheap) {
  const std::string name(200, 'a');
  EXPECT_FALSE(dos::wildcard_matches("*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(dos::wildcard_matches("*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
