// Programs on a real terminal: 80x25 panes of a private tmux server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/cell_grid.h"

namespace test_support {

// A tmux server with its socket in folder, gone with the object; destroy it
// before the folder.
class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& folder);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // A detached 80x25 session running the shell script.
  void start(const std::string& session, const std::string& script_path) const;
  std::string text(const std::string& session) const;
  std::string coloured_text(const std::string& session) const;  // with its SGR sequences
  // The pane's cells as our own terminal model reads its coloured capture.
  term::CellGrid cells(const std::string& session) const;
  void type(const std::string& session, const std::string& text) const;  // literally
  void key(const std::string& session, const std::string& name) const;   // e.g. Enter or C-c
  bool cursor_visible(const std::string& session) const;
  void resize(const std::string& session, int cols, int rows) const;
  // The pane's terminal back to its first state: its screen blank.
  void reset(const std::string& session) const;
  bool shows(const std::string& session, const std::string& text) const;
  bool wait_for(const std::string& session, const std::string& text) const;

 private:
  std::string command(const std::string& args) const;
  std::filesystem::path folder_;
  std::string prefix_;
};

// One program in its own session, its files in a folder of that name beside
// the socket. The pane's shell records the terminal mode before and after
// it, its pid and exit status, and then prints kMarker in whatever colours
// the program left behind. The shell outlives a Ctrl-C that ends the program.
class Pane {
 public:
  static constexpr const char* kMarker = "AFTER-THE-RUN";

  // input: a file for standard input instead of the terminal.
  Pane(const Tmux& tmux, std::string session, const std::vector<std::string>& argv, const std::string& input = "");
  const std::string& session() const { return session_; }
  pid_t pid() const;  // 0 until the program has started
  bool wait_started() const;
  bool wait_ended() const;
  int exit_status() const;
  // The mode from before and after is the same, the cursor is shown and the
  // marker is in the terminal's default colours.
  void expect_terminal_restored() const;

 private:
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  const Tmux& tmux_;
  std::string session_;
  std::filesystem::path dir_;
};

// Fails without tmux under CI, skips elsewhere.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace test_support
