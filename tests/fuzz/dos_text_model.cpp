#include "tests/fuzz/dos_text_model.h"

namespace fuzz {

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

std::optional<TextRead> text_line(std::string_view bytes, std::size_t pos, std::size_t max_chars) {
  TextRead read;
  std::size_t at = pos;
  while (read.chars.size() < max_chars && at < bytes.size() && bytes[at] != kCtrlZ) {
    const char c = bytes[at++];
    if (c == '\r') continue;
    if (read.chars.empty()) read.first = at - 1;
    read.chars += c;
    if (c == '\n') break;
  }
  if (read.chars.empty()) return std::nullopt;
  read.next = at;
  return read;
}

std::string text_block(std::string_view bytes, std::size_t pos, std::size_t n) {
  std::string out;
  for (std::size_t at = pos; out.size() < n && at < bytes.size() && bytes[at] != kCtrlZ; ++at) {
    if (bytes[at] != '\r') out += bytes[at];
  }
  return out;
}

std::string c_string(std::string_view chars) { return std::string(chars.substr(0, chars.find('\0'))); }

}  // namespace fuzz
