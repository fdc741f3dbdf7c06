// Running the programs of the build from a test, and waiting on what they do.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct Exit {
  int status = -1;  // exit status, or 128 + the signal
  bool timed_out = false;
  std::string out;  // standard output, byte for byte
  std::string err;
};

struct RunOptions {
  std::string stdin_path = "/dev/null";
  std::string cwd;               // when not empty
  std::vector<std::string> env;  // extra entries "NAME=VALUE"
  // A run that outlives this is killed and marked, so no test hangs.
  std::chrono::seconds limit{20};
};

// In a forked child: runs argv (argv[0] a path) in place of the child, or
// ends it with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv);

// argv[0] is a path; the output is caught in files.
Exit run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Polls done() until it holds or the limit passes; generous, so that only a
// broken run ever reaches it.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

// One word for sh, whatever it holds.
std::string shell_quoted(std::string_view text);

}  // namespace test_support
