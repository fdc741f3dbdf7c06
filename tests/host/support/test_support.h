// Helpers for the host tests: scratch directories, files, and running
// pbhost as a program.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace host_test {

using test_support::built;
using test_support::lines_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using RunResult = test_support::Exit;

// Runs pbhost with args, standard input from stdin_path, in directory cwd
// (when not empty), with extra environment entries "NAME=VALUE".
RunResult run_pbhost(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                     const std::string& cwd = "", const std::vector<std::string>& env = {});

}  // namespace host_test
