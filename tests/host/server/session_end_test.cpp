// How a session ended, the one value every reporter takes its word from:
// the node's exit status, the log's word and the metrics' label.
#include <gtest/gtest.h>

#include <set>

#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/session.h"
#include "host/pbhost/server/node_process.h"

namespace pbhost {
namespace {

TEST(SessionEnd, EachEndHasItsOwnStatusWordAndLabel) {
  struct Row {
    SessionEnd end;
    int status;  // the node's exit status, which the listener reads back
    const char* word;
  };
  const Row rows[] = {
      {SessionEnd::Quit, 0, "quit"},
      {SessionEnd::Failed, 1, "failed"},
      {SessionEnd::CallerDropped, 10, "dropped"},
      {SessionEnd::Idle, 11, "idle"},
      {SessionEnd::HangUpRequest, 12, "hangup-request"},
      {SessionEnd::Shutdown, 13, "shutdown"},
      {SessionEnd::TimeUp, 14, "time-up"},
      {SessionEnd::NoCall, 15, "no-call"},
      {SessionEnd::LogonTimeout, 16, "logon-timeout"},
      {SessionEnd::LogonRefused, 17, "logon-refused"},
  };
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kSessionEnds));
  std::set<std::string_view> labels;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(node_exit_status(row.end), row.status);
    EXPECT_EQ(session_end_of_status(row.status), row.end);
    EXPECT_EQ(session_end_word(row.end), row.word);
    EXPECT_EQ(metrics::call_end_label(static_cast<std::size_t>(row.end)), row.word);
    EXPECT_EQ(session_status(row.end), row.end == SessionEnd::Failed ? 1 : 0);
    labels.insert(metrics::call_end_label(static_cast<std::size_t>(row.end)));
  }
  EXPECT_EQ(metrics::call_end_label(metrics::kKilled), "killed");
  EXPECT_EQ(labels.size(), std::size(rows)) << "two ends share a label";
  for (const int status : {2, 9, 18, 255}) EXPECT_EQ(session_end_of_status(status), std::nullopt) << status;
}

}  // namespace
}  // namespace pbhost
