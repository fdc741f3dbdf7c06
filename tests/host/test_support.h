// Helpers for the host tests: scratch directories, files, and running
// pbhost as a program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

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
