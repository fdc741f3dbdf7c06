#include "host/pbhost/runtime/text_screens.h"

#include "dos/regular_file.h"

namespace pbhost {

namespace {

constexpr char kDosEndOfFile = 0x1A;  // an ANSI screen's SAUCE record follows it

std::optional<std::string> read_screen(const std::string& path) {
  auto bytes = dos::read_regular_file(path, kTextScreenCap);
  if (!bytes) return std::nullopt;
  if (const auto eof = bytes->find(kDosEndOfFile); eof != std::string::npos) bytes->resize(eof);
  return bytes;
}

}  // namespace

std::optional<TextScreen> find_text_screen(const std::string& host_dir, const std::string& name,
                                           const dos::DriveTable& drives) {
  if (name.empty()) return std::nullopt;
  for (const bool ansi : {true, false}) {
    const auto path = dos::resolve_path(host_dir + name + (ansi ? ".ANS" : ".ASC"), drives);
    if (!path) continue;
    if (auto bytes = read_screen(*path)) return TextScreen{ansi, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace pbhost
