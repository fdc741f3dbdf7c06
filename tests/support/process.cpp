#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/support/scratch.h"

namespace test_support {

Command::Command(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) : words_(argv) {
  const auto overridden = [&](std::string_view entry) {
    return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& extra) {
      const auto name = extra.substr(0, extra.find('=') + 1);
      return entry.substr(0, name.size()) == name;
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) env_.emplace_back(*entry);
  }
  env_.insert(env_.end(), extra_env.begin(), extra_env.end());
  for (auto& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
  for (auto& entry : env_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

void Command::exec_or_exit() const {
  ::execve(argv_[0], argv_.data(), envp_.data());
  ::_exit(127);
}

void exec_or_exit(const std::vector<std::string>& argv) { Command(argv).exec_or_exit(); }

int reap(pid_t pid, std::chrono::steady_clock::time_point give_up, bool& timed_out) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Exit run(const std::vector<std::string>& argv, const RunOptions& options) {
  const TempDir capture;
  const std::string out_path = capture.file("out"), err_path = capture.file("err");
  const Command command(argv, options.env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    command.exec_or_exit();
  }
  Exit result;
  if (pid < 0) return result;
  result.status = reap(pid, std::chrono::steady_clock::now() + options.limit, result.timed_out);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace test_support
