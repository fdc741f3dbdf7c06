// pbhost started with standard descriptors closed, as some cron set-ups and
// daemons start programs: the files a PEX opens must not take their places.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace e2e {
namespace {

TEST(ClosedDescriptors, AreNotTakenByTheFilesAPexOpens) {
  const struct {
    const char* name;
    const char* redirections;
  } cases[] = {
      {"stdin", "<&-"},
      {"stdout", ">&-"},
      {"all three", "<&- >&- 2>&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string data = scratch / "lib.gld", screen = scratch / "screen";
    const std::string lines = "one message\r\nanother one\r\n";
    write_file(data, lines);
    // The scroller opens its data file for update, as the PEX interface asks.
    const Exit exit = run({"/bin/bash", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirections, built("pbhost"),
                           "--virtual-clock", "--max-time", "1000", "--screen", screen, built("host_fixture.pex"),
                           "open:" + data + ":r+", "print:HELLO", "pause:100"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(read_file(data), lines) << "the caller's screen went into the data file";
    EXPECT_EQ(read_file(screen).substr(0, 11), "openedHELLO");
  }
}

}  // namespace
}  // namespace e2e
