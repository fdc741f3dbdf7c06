// A whole run of the scroller: its module in D:\PB, the host's directory
// D:\NODE, the event directory on drive G, all in one scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pex/pex_fixture.h"

namespace testhost {

inline constexpr char kModulePath[] = "D:\\PB\\GLIDRAN.PEX";

class ScrollerTest : public ::testing::Test {
 protected:
  ScrollerTest();

  // Writes the data file (LF line ends) and its index under PB/base.
  void library(const std::vector<std::string>& lines, const std::string& base = "glidran");
  // Runs the module with args after argv[0].
  RunEnd run(const std::vector<std::string>& args = {});
  // Runs until the PEX has polled that many times; the marquee never ends
  // on its own.
  void run_until_polls(long polls, const std::vector<std::string>& args = {});

  std::filesystem::path pb() const { return dir / "PB"; }
  std::filesystem::path events() const { return dir / "EVENTS"; }
  std::filesystem::path node_dir() const { return dir / "NODE"; }

  TempDir dir;
  RecordingHost host;
};

// The characters written with putchar, in order.
std::string written_chars(const std::vector<std::string>& ops);

}  // namespace testhost
