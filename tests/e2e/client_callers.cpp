#include "client_callers.h"

#include <cstdlib>

namespace e2e {

void ClientCallerTest::SetUp() {
  TerminalTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  for (const auto& program : programs_) {
    if (file_exists(program)) continue;
    if (std::getenv("CI") != nullptr) FAIL() << client_ << " is needed";
    GTEST_SKIP() << package_ << " is not installed";
  }
}

std::string band_row(const Tmux& tmux, const std::string& session) {
  const auto rows = test_support::lines_of(tmux.text(session));
  return rows.size() >= 5 ? rows[4] : "";
}

void expect_band_moves(const Tmux& tmux, const std::string& session) {
  std::string first;
  ASSERT_TRUE(wait_until([&] { return (first = band_row(tmux, session)).find_first_not_of(' ') != std::string::npos; }))
      << tmux.text(session);
  EXPECT_TRUE(wait_until([&] {
    const std::string now = band_row(tmux, session);
    return now != first && now.find_first_not_of(' ') != std::string::npos;
  })) << tmux.text(session);
}

void send_message(const Tmux& tmux, const std::string& session, int node, const std::string& text) {
  tmux.type(session, "m");
  ASSERT_TRUE(tmux.wait_for(session, "Send a message to node:")) << tmux.text(session);
  tmux.type(session, std::to_string(node));
  tmux.key(session, "Enter");
  ASSERT_TRUE(tmux.wait_for(session, "Message:")) << tmux.text(session);
  tmux.type(session, text);
  tmux.key(session, "Enter");
  EXPECT_TRUE(tmux.wait_for(session, "Message sent to node " + std::to_string(node) + ".")) << tmux.text(session);
}

}  // namespace e2e
