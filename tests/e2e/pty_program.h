// A program of the build on a pseudo-terminal of a given size, as a sysop's
// window: its standard output is the terminal, raw, so that every byte
// arrives as the program wrote it (no CR added before LF).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

struct PtySize {
  unsigned short cols;
  unsigned short rows;
};

struct PtyRun {
  int status = -1;  // exit status, or 128 + the signal
  bool timed_out = false;
  std::string out;  // what the program wrote to its terminal
  std::string err;  // its standard error, or why it could not start
};

// Standard input is /dev/null, the current directory cwd, the environment
// the test's own with env's "NAME=VALUE" entries over it. A run that
// outlives the limit is killed and marked.
PtyRun run_on_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env, PtySize size,
                  const std::string& cwd, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace e2e
