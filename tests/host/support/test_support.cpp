/*
 * Puts the path of the built pbhost before the arguments and leaves starting it and collecting its
 * output to test_support::run.
 */
#include "test_support.h"

namespace host_test {

RunResult run_pbhost(const std::vector<std::string>& args, const std::string& stdin_path, const std::string& cwd,
                     const std::vector<std::string>& env) {
  std::vector<std::string> argv{built("pbhost")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run(argv, {.stdin_path = stdin_path, .cwd = cwd, .env = env});
}

}  // namespace host_test
