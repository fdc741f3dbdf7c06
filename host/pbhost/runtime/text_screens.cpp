#include "host/pbhost/runtime/text_screens.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace pbhost {

namespace {

constexpr char kDosEndOfFile = 0x1A;  // an ANSI screen's SAUCE record follows it

std::optional<std::string> read_regular_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (const auto eof = bytes.find(kDosEndOfFile); eof != std::string::npos) bytes.resize(eof);
  return bytes;
}

}  // namespace

std::optional<TextScreen> find_text_screen(const std::string& host_dir, const std::string& name,
                                           const dos::DriveTable& drives) {
  if (name.empty()) return std::nullopt;
  for (const bool ansi : {true, false}) {
    const auto path = dos::resolve_path(host_dir + name + (ansi ? ".ANS" : ".ASC"), drives);
    if (!path) continue;
    if (auto bytes = read_regular_file(*path)) return TextScreen{ansi, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace pbhost
