// A scratch directory for one test, removed with everything in it.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes exactly as given (no line-end translation).
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void mkdir(const std::string& name) const;

 private:
  std::string path_;
};
