// A crowded event folder: a thousand nodes and ten thousand unrelated
// files. One series of event checks reads the folder once, and an absent
// event name costs no more system calls than a failed open. Counted in
// system calls (strace), never timed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "e2e_support.h"

namespace e2e {
namespace {

constexpr int kNodes = 1000;
constexpr int kUnrelatedFiles = 10000;

bool strace_works() { return run({"/usr/bin/env", "strace", "-o", "/dev/null", "true"}).status == 0; }

struct Counts {
  int folder_opens = 0;      // the event folder opened as a folder
  int folder_reads = 0;      // getdents64 calls on it that reached its end
  int event_name_calls = 0;  // calls naming a possible event file
  int unrelated_calls = 0;   // calls naming one of the other files
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool names_an_event_file(const std::string& line, const std::string& folder) {
  for (const char* word : {"/IN_MSG", "/JOINED", "/LOGOFF"}) {
    if (line.find(folder + word) != std::string::npos) return true;
  }
  return false;
}

// From strace -y: descriptors are shown with their paths.
Counts count_calls(const std::string& log, const std::string& folder) {
  Counts counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const bool on_folder = line.find("<" + folder + ">") != std::string::npos;
    if (line.find("getdents64(") != std::string::npos && on_folder && ends_with(line, "= 0")) ++counts.folder_reads;
    if (line.find("\"" + folder + "\"") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos) {
      ++counts.folder_opens;
    }
    if (names_an_event_file(line, folder)) ++counts.event_name_calls;
    if (line.find(folder + "/note") != std::string::npos) ++counts.unrelated_calls;
  }
  return counts;
}

TEST(E2eCrowdedFolder, ASeriesOfChecksReadsTheFolderOnceAndAnAbsentNameCostsNoMoreThanAFailedOpen) {
  if (!strace_works()) {
    if (std::getenv("CI") != nullptr) FAIL() << "strace cannot trace here";
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  Scratch scratch;
  const Library library(scratch);
  for (int n = 0; n < kUnrelatedFiles; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/note%05d.txt", n);
    write_file(library.events + name, "unrelated");
  }
  // The last name of the series, so that the whole series must run.
  write_file(library.events + "/LOGOFF1000.1", user_record("Last Caller"));
  const std::string host = scratch / "host";
  ::mkdir(host.c_str(), 0755);

  const std::string log = scratch / "strace.log", screen = scratch / "screen";
  std::vector<std::string> argv{"/usr/bin/env",
                                "strace",
                                "-f",
                                "-qq",
                                "-y",
                                "-o",
                                log,
                                "-e",
                                "trace=%file,%desc",
                                built("pbhost"),
                                "--virtual-clock",
                                "--screen",
                                screen,
                                "--nodes",
                                std::to_string(kNodes),
                                "--host-dir",
                                host,
                                "--drive",
                                "G=" + library.events,
                                "--keys",
                                "0:\\r",
                                built("glidran.pex")};
  for (const auto& arg : library.pex_args()) argv.push_back(arg);
  test_support::RunOptions options;
  options.limit = std::chrono::seconds(120);  // strace slows every call down
  // A sanitized build's leak check cannot run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0");
  const Exit traced = run(argv, options);
  ASSERT_FALSE(traced.timed_out);
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_NE(read_file(screen).find("     Last Caller has logged off of node 1000."), std::string::npos)
      << "the series did not reach its last name";

  const Counts counts = count_calls(read_file(log), library.events);
  EXPECT_EQ(counts.folder_opens, 1);
  EXPECT_EQ(counts.folder_reads, 1);
  EXPECT_LE(counts.event_name_calls, 3 * kNodes) << "more than one call per name";
  EXPECT_EQ(counts.unrelated_calls, 0) << "the other files were looked at one by one";
}

}  // namespace
}  // namespace e2e
