// A drop file of any bytes: parse_door32 refuses it with a message or
// gives fields that hold no control byte, lie in their ranges and name
// the caller; and those fields written back as a plain file read the same.
#include <cstdint>
#include <string>

#include "host/pbhost/node/door32_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using pbhost::Door32File;

bool printable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t') return false;
  }
  return text.size() <= 128;
}

std::string written_back(const Door32File& f) {
  std::string text;
  for (const std::string& line :
       {std::to_string(static_cast<int>(f.comm_type)), std::to_string(f.handle), std::to_string(f.baud), f.bbs_name,
        std::to_string(f.user_record), f.real_name, f.handle_name, std::to_string(f.security_level),
        std::to_string(f.minutes_left), std::to_string(static_cast<int>(f.emulation)), std::to_string(f.node)}) {
    text += line + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = pbhost::parse_door32(text);
  if (!parsed.file) {
    fuzz::check(!parsed.error.empty() && parsed.error.find('\n') == std::string::npos,
                "a refusal says why, in one line");
    return 0;
  }
  const Door32File& f = *parsed.file;
  fuzz::check(printable(f.bbs_name) && printable(f.real_name) && printable(f.handle_name), "names are plain text");
  fuzz::check(!f.user_name().empty(), "the caller has a name");
  fuzz::check(f.node >= 1 && f.handle >= 0 && f.minutes_left >= 0 && f.baud >= 0, "numbers in range");
  fuzz::check(static_cast<int>(f.comm_type) >= 0 && static_cast<int>(f.comm_type) <= 2, "a known comm type");
  fuzz::check(static_cast<int>(f.emulation) >= 0 && static_cast<int>(f.emulation) <= 4, "a known emulation");
  const auto again = pbhost::parse_door32(written_back(f));
  fuzz::check(again.file.has_value(), "the fields written back are a drop file");
  fuzz::check_equal(written_back(*again.file), written_back(f), "the fields written back read the same");
  return 0;
}
