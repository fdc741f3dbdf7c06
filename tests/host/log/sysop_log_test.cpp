// The sysop's log lines: the documented fields, a name quoted so that no
// name can forge a field or a line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/pbhost/log/sysop_log.h"
#include "stderr_capture.h"

namespace pbhost {
namespace {

TEST(SysopLog, OneLineWithTheFieldsThatApply) {
  constexpr std::time_t kWhen = 1'797'923'014;  // 2026-12-22T07:03:34Z
  struct Case {
    LogEvent event;
    const char* line;
  };
  const Case cases[] = {
      {{"listening", 0, {}, std::nullopt, std::nullopt, {}, "[::]:2323"},
       "2026-12-22T07:03:34Z listening address=[::]:2323\n"},
      {{"connect", 3, "127.0.0.1:40212", std::nullopt, std::nullopt, {}, {}, 4711},
       "2026-12-22T07:03:34Z connect node=3 pid=4711 peer=127.0.0.1:40212\n"},
      {{"refused", 0, "10.0.0.9:5000", std::nullopt, std::nullopt, "busy"},
       "2026-12-22T07:03:34Z refused peer=10.0.0.9:5000 why=busy\n"},
      {{"logoff", 2, "[::1]:6000", "Ann \"the\" \\ \x81", 754, "quit"},
       "2026-12-22T07:03:34Z logoff node=2 peer=[::1]:6000 user=\"Ann \\\"the\\\" \\\\ \xc3\xbc\" duration=754s "
       "why=quit\n"},
      {{.event = "hangup", .node = 4, .by = "alice (uid 1000, pid 9)", .reason = "Bye \"now\""},
       "2026-12-22T07:03:34Z hangup node=4 by=\"alice (uid 1000, pid 9)\" reason=\"Bye \\\"now\\\"\"\n"},
      {{.event = "control", .by = "root (uid 0, pid 1)", .command = "who"},
       "2026-12-22T07:03:34Z control by=\"root (uid 0, pid 1)\" command=who\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_line(kWhen, c.event), c.line);
}

TEST(SysopLog, ANoteQuotesWhatIsNotOnePlainWord) {
  constexpr std::time_t kWhen = 1'797'923'014;
  EXPECT_EQ(
      note_line(kWhen, "problem", {{"node", "3"}, {"about", "message"}, {"detail", "cannot write /srv/a b: No space"}}),
      "2026-12-22T07:03:34Z problem node=3 about=message detail=\"cannot write /srv/a b: No space\"\n");
  // Nothing in a value can end the line or forge a field.
  EXPECT_EQ(note_line(kWhen, "settings-kept", {{"why", "x\"y\\z\n2026 logon node=1"}, {"path", "a=b"}}),
            "2026-12-22T07:03:34Z settings-kept why=\"x\\\"y\\\\z\\x0a2026 logon node=1\" path=\"a=b\"\n");
}

// The stamp of every line replaced, so that lines compare whatever the time.
std::string unstamped(const std::string& lines) {
  return std::regex_replace(lines, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )"), "T ");
}

// Whoever started pbhost reads its problems as plain sentences until the
// server is up; from then on they are lines of the log.
TEST(SysopLog, AProblemIsASentenceBeforeTheLogStartsAndALogLineAfter) {
  EXPECT_EQ(stderr_of([] { report_problem("listen", "cannot listen on [::]:23: Permission denied"); }),
            "pbhost: cannot listen on [::]:23: Permission denied\n");
  start_sysop_log();
  EXPECT_EQ(unstamped(stderr_of([] {
              report_problem("notice", "log-off notice to node 2 not sent: No space", 4);
              report_problem("server", "lost");
            })),
            "T problem node=4 about=notice detail=\"log-off notice to node 2 not sent: No space\"\n"
            "T problem about=server detail=lost\n");
}

}  // namespace
}  // namespace pbhost
