// Accounts for the tests of a board with them: made with the sysop's own
// offline command, as a sysop sets a board up.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

// pbhost with these arguments, input (when any) on its standard input.
Exit run_pbhost(const Scratch& scratch, std::vector<std::string> args, const std::string& input = "");

// The store's path in the scratch folder.
std::string users_store(const Scratch& scratch);

// pbhost --users STORE users add NAME --level LEVEL, the password on standard
// input; false (with a test failure) when it is not made. STORE: the
// scratch folder's SQLite file unless given.
bool make_account(const Scratch& scratch, const std::string& name, const std::string& password, int level = 10,
                  const std::string& store = {});

}  // namespace e2e
