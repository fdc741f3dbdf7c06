// What the fuzz targets share: taking an input apart, a scratch directory
// that lives as long as the fuzzing process, and a check that stops the
// run with a message libFuzzer keeps next to the crashing input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Reads an input from the front: single bytes, then length-prefixed pieces.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // 0 when the input is used up.
  std::uint8_t byte();
  // Two bytes, little-endian.
  std::uint16_t word();
  // A piece of at most max bytes, its length taken from the next byte
  // (piece) or the next two (long_piece).
  std::string piece(std::size_t max);
  std::string long_piece(std::size_t max);
  // Whatever is left.
  std::string rest();
  bool empty() const { return rest_.empty(); }

 private:
  std::string take(std::size_t length, std::size_t max);
  std::string_view rest_;
};

// The process's scratch directory, made on first use and removed at exit.
const std::string& scratch_dir();
std::string scratch_file(const std::string& name);
// Empties the scratch directory (read-only files included).
void clear_scratch();

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// No C0 control byte and no DEL: text a log or a screen may show as is.
bool free_of_controls(std::string_view text);

// Aborts with what when ok is false: a finding.
void check(bool ok, const char* what);
void check_equal(const std::string& got, const std::string& want, const char* what);

}  // namespace fuzz
