#include "tests/e2e/accounts_support.h"

#include <gtest/gtest.h>

namespace e2e {

std::string users_store(const Scratch& scratch) { return scratch.file("users.db"); }

bool make_account(const Scratch& scratch, const std::string& name, const std::string& password, int level,
                  const std::string& store) {
  write_file(scratch / "password", password + "\n");
  test_support::RunOptions options;
  options.stdin_path = scratch.file("password");
  const auto made = run({built("pbhost"), "--users", store.empty() ? users_store(scratch) : store, "users", "add", name,
                         "--level",
                         std::to_string(level)},
                        options);
  EXPECT_EQ(made.status, 0) << made.err;
  return made.status == 0;
}

}  // namespace e2e
