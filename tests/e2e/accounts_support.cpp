/*
 * Runs the board's offline tool on behalf of the tests; making an account is one such run, with
 * the password and a newline as its input.
 */
#include "tests/e2e/accounts_support.h"

#include <gtest/gtest.h>

namespace e2e {

std::string users_store(const Scratch& scratch) { return scratch.file("users.db"); }

Exit run_pbhost(const Scratch& scratch, std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), built("pbhost"));
  test_support::RunOptions options;
  // Empty input leaves stdin_path unset. Other calls all use the same scratch file, so runs with
  // input must not overlap in one scratch folder.
  if (!input.empty()) {
    write_file(scratch / "input", input);
    options.stdin_path = scratch.file("input");
  }
  return run(args, options);
}

bool make_account(const Scratch& scratch, const std::string& name, const std::string& password, int level,
                  const std::string& store) {
  const auto made = run_pbhost(
      scratch,
      {"--users", store.empty() ? users_store(scratch) : store, "users", "add", name, "--level", std::to_string(level)},
      password + "\n");
  EXPECT_EQ(made.status, 0) << made.err;
  return made.status == 0;
}

}  // namespace e2e
