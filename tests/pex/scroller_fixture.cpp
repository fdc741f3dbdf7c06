#include "tests/pex/scroller_fixture.h"

namespace testhost {

ScrollerTest::ScrollerTest() {
  std::filesystem::create_directories(pb());
  std::filesystem::create_directories(events());
  std::filesystem::create_directories(node_dir());
  host.drives.map('D', dir.path().string());
  host.drives.map('G', events().string());
  host.hostDir = "D:\\NODE\\";
}

void ScrollerTest::library(const std::vector<std::string>& lines, const std::string& base) {
  std::string data;
  std::vector<std::uint16_t> offsets;
  for (const auto& line : lines) {
    offsets.push_back(static_cast<std::uint16_t>(data.size()));
    data += line + "\n";
  }
  write_file(pb() / (base + ".gld"), data);
  write_file(pb() / (base + ".glx"), index_bytes(offsets));
}

RunEnd ScrollerTest::run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kModulePath};
  argv.insert(argv.end(), args.begin(), args.end());
  return host.run(argv);
}

void ScrollerTest::run_until_polls(long polls, const std::vector<std::string>& args) {
  host.pollLimit = polls;
  EXPECT_THROW(run(args), PollLimitReached);
}

std::string written_chars(const std::vector<std::string>& ops) {
  std::string chars;
  for (const auto& line : ops) {
    if (line.rfind("putchar ", 0) == 0) chars += static_cast<char>(std::stoi(line.substr(8)));
  }
  return chars;
}

}  // namespace testhost
