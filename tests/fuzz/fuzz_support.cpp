#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace fs = std::filesystem;

std::uint8_t ByteReader::byte() {
  if (rest_.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

std::uint16_t ByteReader::word() {
  const std::uint8_t low = byte();
  return static_cast<std::uint16_t>(low | byte() << 8);
}

std::string ByteReader::take(std::size_t length, std::size_t max) {
  length = std::min({length, max, rest_.size()});
  std::string out(rest_.substr(0, length));
  rest_.remove_prefix(length);
  return out;
}

std::string ByteReader::piece(std::size_t max) { return take(byte(), max); }

std::string ByteReader::long_piece(std::size_t max) { return take(word(), max); }

std::string ByteReader::rest() {
  std::string out(rest_);
  rest_ = {};
  return out;
}

namespace {

void make_writable(const fs::path& dir) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

void remove_scratch() {
  make_writable(scratch_dir());
  std::error_code ignored;
  fs::remove_all(scratch_dir(), ignored);
}

}  // namespace

const std::string& scratch_dir() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string* const dir = [] {
    std::string pattern = (fs::temp_directory_path() / "glidran-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    auto* kept = new std::string(pattern);
    std::atexit(remove_scratch);
    return kept;
  }();
  return *dir;
}

std::string scratch_file(const std::string& name) { return scratch_dir() + "/" + name; }

void clear_scratch() {
  make_writable(scratch_dir());
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch_dir(), ignored)) fs::remove_all(entry.path(), ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "cannot write a scratch file");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

bool free_of_controls(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
  std::abort();
}

namespace {

void dump(const char* label, const std::string& bytes) {
  std::fprintf(stderr, "  %s (%zu bytes):", label, bytes.size());
  for (const char c : bytes.substr(0, 400)) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
}

}  // namespace

void check_equal(const std::string& got, const std::string& want, const char* what) {
  if (got == want) return;
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what);
  dump("got", got);
  dump("want", want);
  std::abort();
}

}  // namespace fuzz
