// What tests share: a scratch directory removed with everything in it,
// whole-file reads and writes, and the programs of the build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Bytes exactly as given: no line-end translation either way.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
bool file_exists(const std::filesystem::path& path);
// Names of the entries of a folder, sorted; none if it cannot be read.
std::vector<std::string> entries(const std::filesystem::path& folder);
// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// A program of the build, e.g. "pbhost" or "glidran.pex".
std::string built(const std::string& name);

}  // namespace test_support
