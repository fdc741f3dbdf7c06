// Running the programs of the build from a test, and waiting on what they do.
#pragma once

#include <sys/types.h>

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

// argv (argv[0] a path) and the environment with extra entries, made ready
// for execve before a fork: the child of a process with other threads must
// not allocate, as one of them may have held the allocator's lock.
class Command {
 public:
  explicit Command(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  // In the forked child: runs the command in its place, or ends it with 127.
  [[noreturn]] void exec_or_exit() const;

 private:
  std::vector<std::string> words_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// In a forked child of a process without other threads: runs argv in place
// of the child, or ends it with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv);

// Waits for the child pid until give_up, and kills it then (timed_out
// says so); its exit status, or 128 + the signal that ended it.
int reap(pid_t pid, std::chrono::steady_clock::time_point give_up, bool& timed_out);

// argv[0] is a path; the output is caught in files.
Exit run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Polls done() until it holds or the limit passes; generous, so that only a
// broken run ever reaches it.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

// One word for sh, whatever it holds.
std::string shell_quoted(std::string_view text);

}  // namespace test_support
