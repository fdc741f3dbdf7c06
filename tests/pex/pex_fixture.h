// Shared test scaffolding: a scratch directory, files in it, and traces to
// compare against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pex/recording_host.h"

namespace testhost {

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// An index of the given message offsets (numRecs = offsets.size() unless
// given), with the table entries as written.
std::string index_bytes(const std::vector<std::uint16_t>& offsets);
std::string index_bytes(const std::vector<std::uint16_t>& offsets, std::int16_t numRecs);

// The trace line of one text printed with printf or puts.
std::string print_op(const std::string& text);
// One putchar line per character of text.
std::vector<std::string> putchars(const std::string& text);

// Appends the lines of more to lines.
void append(std::vector<std::string>& lines, const std::vector<std::string>& more);

// The part of ops from the first line equal to from (inclusive) on;
// empty when there is none.
std::vector<std::string> ops_from(const std::vector<std::string>& ops, const std::string& from);

// Every text printed, in order, unquoted for easy searching (raw bytes).
std::vector<std::string> printed_texts(const std::vector<std::string>& ops);

}  // namespace testhost
