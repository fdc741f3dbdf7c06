// Helpers for the host tests: scratch directories, files, and running
// pbhost as a program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace host_test {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

// A program of the build (GLIDRAN_BIN), e.g. "pbhost" or "host_fixture.pex".
std::string built(const std::string& name);

struct RunResult {
  int status = -1;  // exit status
  std::string out;  // standard output, byte for byte
  std::string err;
};

// Runs pbhost with args, standard input from stdin_path, in directory cwd
// (when not empty), with extra environment entries "NAME=VALUE".
RunResult run_pbhost(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                     const std::string& cwd = "", const std::vector<std::string>& env = {});

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace host_test
