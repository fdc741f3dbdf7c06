// Callers with a real client program (telnet, ssh) in tmux panes, on a
// node server: the fixture that needs the client, and the steps that
// callers of every client take alike.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "node_server.h"

namespace e2e {

class ClientCallerTest : public TerminalTest {
 protected:
  // client and package name what is missing in the failure or the skip.
  ClientCallerTest(std::vector<std::string> programs, std::string client, std::string package)
      : programs_(std::move(programs)), client_(std::move(client)), package_(std::move(package)) {}
  // Fails under CI and skips elsewhere when a program of the client is missing.
  void SetUp() override;

  Scratch scratch;
  Library library{scratch};

 private:
  std::vector<std::string> programs_;
  std::string client_;
  std::string package_;
};

// Row 5 of the pane, where the marquee's band is.
std::string band_row(const Tmux& tmux, const std::string& session);
// The band moves: it shows text, and then other text.
void expect_band_moves(const Tmux& tmux, const std::string& session);
// From the menu, a message to another node, each prompt awaited.
void send_message(const Tmux& tmux, const std::string& session, int node, const std::string& text);

}  // namespace e2e
