#include "tests/indexer/indexer_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/glx_index.h"
#include "indexer/run.h"

namespace indexer_test {

std::string expected_index(const std::vector<long>& positions) {
  std::string bytes(150, '\0');
  const glidran::GlxIdxFile banner;
  std::memcpy(bytes.data(), banner.name, sizeof banner.name);
  std::memcpy(bytes.data() + 80, "GLn-iDX\0\0\0", 10);
  bytes[90] = static_cast<char>(positions.size() & 0xFF);
  bytes[91] = static_cast<char>(positions.size() >> 8);
  if (positions.empty()) return bytes;
  bytes.append(2, '\0');
  for (const long position : positions) {
    bytes += static_cast<char>(position & 0xFF);
    bytes += static_cast<char>((position >> 8) & 0xFF);
  }
  return bytes;
}

int run_indexer(console::Console& con, const std::vector<std::string>& args, const std::string& program) {
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return indexer::run(con, static_cast<int>(storage.size()), argv.data());
}

int run_indexer(console::Console& con, std::initializer_list<std::string> args, const std::string& program) {
  return run_indexer(con, std::vector<std::string>(args), program);
}

std::string text_at(const term::CellGrid& grid, int col, int row, int length) {
  std::string text;
  for (int c = col; c < col + length && c <= term::kCols; ++c) text += static_cast<char>(grid.at(c, row).ch);
  return text;
}

std::string row_text(const term::CellGrid& grid, int row) {
  std::string text = text_at(grid, 1, row, term::kCols);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string attrs_at(const term::CellGrid& grid, int col, int row, int length) {
  std::string attrs;
  for (int c = col; c < col + length && c <= term::kCols; ++c) attrs += static_cast<char>(grid.at(c, row).attr);
  return attrs;
}

std::string numbered_lines(int count, const std::string& eol) {
  std::string text;
  char line[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "message %02d", i);
    text += line + eol;
  }
  return text;
}

std::string glxidx_binary() {
  const char* bin = std::getenv("GLIDRAN_BIN");
  return std::string(bin != nullptr ? bin : ".") + "/glxidx";
}

std::string sample_library() {
  const char* source = std::getenv("GLIDRAN_SOURCE");
  return std::string(source != nullptr ? source : GLIDRAN_SOURCE_DIR) + "/samples/glidran.gld";
}

int run_bash(const TempDir& dir, const std::string& script) {
  const std::string path = dir.file("script.sh");
  write_file(path, script);
  const int status = std::system(("bash " + path + " </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<long> line_starts(const std::string& text) {
  std::vector<long> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(static_cast<long>(at));
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return starts;
}

}  // namespace indexer_test
