// Helpers for the end-to-end tests: the built programs run as a sysop runs
// them, in short scratch folders, with or without a real terminal (tmux).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/cell_grid.h"

namespace e2e {

using namespace std::chrono_literals;

// A folder under /tmp with a short name: the PEX takes paths of 79
// characters at most. Removed with everything in it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& dir() const { return dir_; }
  std::string operator/(std::string_view name) const { return dir_ + "/" + std::string(name); }

 private:
  std::string dir_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& dir);

std::string built(const std::string& name);      // a program of the build
std::string source_file(const std::string& name);  // a file of the source tree

struct Exit {
  int status = -1;  // exit status, or 128 + the signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a program with standard input from /dev/null and its output caught;
// a run that outlives the limit is killed and marked, so no test hangs.
Exit run(const std::vector<std::string>& argv, std::chrono::seconds limit = 20s);

// Polls done() until it holds or the limit passes; generous, so that only a
// broken run ever reaches it.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s);

// The sample library indexed into a scratch folder as lib.gld and lib.glx,
// with an INI file that puts the node events on drive G.
struct Library {
  explicit Library(const Scratch& scratch);
  std::string base;    // path and base name, as -s takes it
  std::string ini;     // as -i takes it
  std::string events;  // the folder that drive G maps to
  std::vector<std::string> pex_args() const { return {"-s", base, "-i", ini}; }
};

// Message k (from 1) of the sample library, without its line end.
std::string sample_message(int k);

// Node-event records as the other nodes' software writes them: fromName
// (39 bytes) and msgText (60 bytes), or userName (39 bytes), NUL-padded.
std::string message_record(std::string_view from, std::string_view text);
std::string user_record(std::string_view name);

// pbhost run with a virtual clock, with its trace and final screen.
struct ScrollerRun {
  Exit exit;
  std::vector<std::string> trace;
  std::vector<std::string> screen;  // 25 rows of text
};
ScrollerRun run_scroller(const Scratch& scratch, std::vector<std::string> host_args,
                         const std::vector<std::string>& pex_args);

std::string shell_quoted(std::string_view text);

// A private tmux server (its socket in a scratch folder), gone with the object.
class Tmux {
 public:
  explicit Tmux(const Scratch& scratch);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // A detached 80x25 session running the shell script.
  void start(const std::string& session, const std::string& script_path) const;
  std::string text(const std::string& session) const;
  std::string coloured_text(const std::string& session) const;  // with its SGR sequences
  // The pane's cells as our own terminal model reads its coloured capture.
  term::CellGrid cells(const std::string& session) const;
  void type(const std::string& session, const std::string& text) const;  // literally
  void key(const std::string& session, const std::string& name) const;   // e.g. Enter
  bool cursor_visible(const std::string& session) const;
  bool shows(const std::string& session, const std::string& text) const;
  bool wait_for(const std::string& session, const std::string& text) const;

 private:
  std::string command(const std::string& args) const;
  std::string prefix_;
};

// One program in its own tmux session. The pane's shell records the
// terminal mode before and after it, its pid and exit status, and then
// prints kMarker in whatever colours the program left behind.
class Pane {
 public:
  static constexpr const char* kMarker = "AFTER-THE-RUN";

  // input: a file for standard input instead of the terminal.
  Pane(const Tmux& tmux, const Scratch& scratch, std::string session, const std::vector<std::string>& argv,
       const std::string& input = "");
  const std::string& session() const { return session_; }
  pid_t pid() const;  // 0 until the program has started
  bool wait_started() const;
  bool wait_ended() const;
  int exit_status() const;
  // The mode from before and after is the same, the cursor is shown and the
  // marker is in the terminal's default colours.
  void expect_terminal_restored() const;

 private:
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  const Tmux& tmux_;
  std::string session_;
  std::string dir_;
};

// Fails without tmux under CI, skips elsewhere.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace e2e
