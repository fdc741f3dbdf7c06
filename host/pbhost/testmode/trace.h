// The --trace file: one line per host operation, in the order called.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pbhost {

// TEXT of a trace line: \\ \" \n \r \t, and \xHH (lower case) for every
// other byte outside 0x20-0x7E, in double quotes.
std::string trace_quote(std::string_view text);
// "ring W W ..." with four upper-case hex digits per word.
std::string trace_ring(const std::vector<std::uint16_t>& words);

class Trace {
 public:
  // No file: every line is dropped.
  Trace() = default;
  // false when the file cannot be created.
  bool open(const std::string& path);
  bool active() const { return file_ != nullptr; }
  void line(std::string_view text);
  // "OP N N ...", made only when there is a file to write it to.
  void line(std::string_view op, std::initializer_list<long> numbers) {
    if (file_) write_numbers(op, numbers);
  }

 private:
  void write_numbers(std::string_view op, std::initializer_list<long> numbers);
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace pbhost
