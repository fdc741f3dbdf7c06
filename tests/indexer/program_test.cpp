// The glxidx program with no terminal: keys from a pipe, the screen as a
// plain-text log, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/glx_index.h"
#include "common/version.h"
#include "indexer/exit_status.h"
#include "term/cp437.h"
#include "tests/indexer/indexer_fixture.h"

extern char** environ;

namespace indexer_test {
namespace {

std::string utf8(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) out += term::cp437_to_utf8(static_cast<std::uint8_t>(c));
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Program : public testing::Test {
 protected:
  // glxidx with args (shell words), stdin /dev/null, its output into the
  // log. Returns the exit status.
  int glxidx(const std::string& args) {
    return run_bash(scratch, glxidx_binary() + " " + args + " >" + scratch.file("log") + " 2>&1\n");
  }
  std::string log() const { return read_file(scratch.file("log")); }

  TempDir dir;      // the library
  TempDir scratch;  // scripts and logs
};

TEST_F(Program, EscFromAPipeAbortsBeforeTheFirstMessage) {
  write_file(dir.file("x.gld"), numbered_lines(30));
  write_file(dir.file("x.glx"), "the old index");
  // A here-string is in its pipe before glxidx starts: a printf beside it
  // in a pipeline may lose the race to the first message.
  EXPECT_EQ(
      run_bash(scratch, glxidx_binary() + " -s " + dir.file("x") + " <<< $'\\033' >" + scratch.file("log") + " 2>&1\n"),
      indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index({}));
  const std::string text = log();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no escape code in a log";
  EXPECT_TRUE(contains(text, utf8("GLDRNIDx for GLIDRAN v.99 \xE1"
                                  "2")))
      << text;
  EXPECT_TRUE(contains(text, "Summary: 0 messages indexed")) << text;
}

TEST_F(Program, IndexesTheSampleLibraryAndLogsTheLastScreen) {
  const std::string sample = read_file(sample_library());
  ASSERT_FALSE(sample.empty()) << sample_library();
  write_file(dir.file("x.gld"), sample);
  EXPECT_EQ(glxidx("-s " + dir.file("x")), indexer::kExitOk) << log();

  const std::string index = read_file(dir.file("x.glx"));
  ASSERT_GE(index.size(), 152u);
  const int numRecs = static_cast<unsigned char>(index[90]) | static_cast<unsigned char>(index[91]) << 8;
  EXPECT_GE(numRecs, 40);
  ASSERT_EQ(index.size(), 152u + 2 * static_cast<unsigned>(numRecs));
  // Every entry is the start of a non-empty line, in order.
  long previous = -1;
  for (int k = 1; k <= numRecs; ++k) {
    const long position = glidran::decode_u16le(reinterpret_cast<const unsigned char*>(index.data()) + 150 + 2 * k);
    EXPECT_GT(position, previous);
    EXPECT_TRUE(position == 0 || sample[static_cast<std::size_t>(position) - 1] == '\n') << "entry " << k;
    EXPECT_NE(sample[static_cast<std::size_t>(position)], '\r') << "entry " << k;
    previous = position;
  }
  const std::string text = log();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_TRUE(contains(text, "Complete: 100%")) << text;
  EXPECT_TRUE(contains(text, "Summary: " + std::to_string(numRecs) + " messages indexed")) << text;
  EXPECT_FALSE(contains(text, "Warning")) << text;
}

// Warnings come after the summary in the log; the index and the exit
// status are those of the same library without them.
TEST_F(Program, WarningsFollowTheSummaryAndChangeNothingElse) {
  const struct {
    const char* what;
    std::string data;
    std::vector<long> positions;  // of the messages indexed
    int status;
    std::string said;
    std::string options;
  } cases[] = {
      {"control byte",
       "one\r\ntw\to\r\n",
       {0, 5},
       indexer::kExitOk,
       "Warning: message 2 (column 3) holds a control byte",
       ""},
      {"UTF-8", "caf\xC3\xA9\n", {0}, indexer::kExitOk, "iconv -f UTF-8 -t CP437//TRANSLIT " + dir.file("x.gld"), ""},
      {"blanks", "one\n   \n", {0, 4}, indexer::kExitOk, "Warning: message 2 is nothing but blanks", ""},
      // A line of 179 leaves only its line feed behind: nothing is cut off.
      {"a 300-character line",
       std::string(179, 'y') + "\n" + std::string(300, 'x') + "\n",
       {0, 180, 359},
       indexer::kExitOk,
       "Warning: message 2 begins a line longer than 178 characters",
       ""},
      {"past the index's limit too",
       "\t\n" + std::string(65536, '\n') + "late\n",
       {0},
       indexer::kExitLimit,
       "Warning: message 1 (column 1)",
       ""},
      // Two rows are left under the debug window's summary.
      {"more than fits beside the debug window",
       "\t\ncaf\xC3\xA9\n   \n",
       {0, 2, 8},
       indexer::kExitOk,
       "More warnings did not fit: run glxidx without -d to read them.",
       "-d 1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("x.gld"), c.data);
    EXPECT_EQ(glxidx(c.options + "-s " + dir.file("x")), c.status);
    EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(c.positions));
    const std::string text = log();
    const auto summary = text.find("Summary: ");
    ASSERT_NE(summary, std::string::npos) << text;
    EXPECT_NE(text.find(c.said, summary), std::string::npos) << text;
  }
}

TEST(SampleLibrary, IsPlainAsciiWithDosLineEnds) {
  const std::string sample = read_file(sample_library());
  ASSERT_FALSE(sample.empty());
  int lines = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const auto c = static_cast<unsigned char>(sample[i]);
    EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << i;
    if (c == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && sample[i - 1] == '\r') << "line " << lines << " has no CR";
    }
  }
  EXPECT_EQ(sample.back(), '\n');
}

TEST_F(Program, ExitStatusesAndTheirMessages) {
  const struct {
    const char* name;
    std::string data;  // empty: no data file
    std::string options;
    int status;
    std::string said;
  } cases[] = {
      {"indexed", "one\ntwo\n", "", indexer::kExitOk, "Summary: 2 messages indexed"},
      {"no data file", "", "", indexer::kExitFailure, "Cannot open the data file " + dir.file("x.gld")},
      {"help", "", "-h", indexer::kExitOk, "Available options:"},
      {"unknown option", "one\n", "-q", indexer::kExitOk, "unknown option -- 'q'"},
      {"beyond the 16-bit positions", std::string(65536, '\n') + "late\n", "", indexer::kExitLimit,
       "1 message was left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir.file("x.gld").c_str());
    if (!c.data.empty()) write_file(dir.file("x.gld"), c.data);
    EXPECT_EQ(glxidx(c.options + " -s " + dir.file("x")), c.status);
    EXPECT_TRUE(contains(log(), c.said)) << log();
  }
}

TEST_F(Program, ClosedStandardDescriptorsAreNotTakenByItsFiles) {
  // A closed descriptor 0 would make the data file the keyboard, which then
  // eats part of it; a closed 1 would get the screen log written into it.
  const std::string data = numbered_lines(300, "\r\n");
  const struct {
    const char* name;
    std::string redirections;
  } cases[] = {
      {"stdin", "<&-"},
      {"stdout", ">&-"},
      {"stderr", "2>&-"},
      {"all three", "<&- >&- 2>&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("x.gld"), data);
    std::remove(dir.file("x.glx").c_str());
    const std::string log = c.redirections.find(">&-") == std::string::npos ? " >" + scratch.file("log") : "";
    EXPECT_EQ(run_bash(scratch, glxidx_binary() + " -s " + dir.file("x") + log + " " + c.redirections + "\n"),
              indexer::kExitOk);
    const std::string index = read_file(dir.file("x.glx"));
    EXPECT_TRUE(index == expected_index(line_starts(data))) << "an index of " << index.size() << " bytes";
    EXPECT_TRUE(read_file(dir.file("x.gld")) == data) << "the data file was changed";
  }
}

// The GNU information options answer on standard output and open no file:
// `glxidx --help` never re-indexes.
TEST_F(Program, HelpAndVersionInTheGnuForm) {
  write_file(dir.file("x.gld"), "one\n");
  const struct {
    const char* args;
    std::string first_line;
  } cases[] = {
      {"--help", "Usage: glxidx [OPTION]..."},
      {"-d 2 --help -s lib", "Usage: glxidx [OPTION]..."},
      {"--version", "glxidx (Glidran) " + std::string(glidran::release_version())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run_bash(scratch, "cd " + dir.str() + " && " + glxidx_binary() + " " + c.args + " -s " + dir.file("x") +
                                    " >" + scratch.file("log") + " 2>" + scratch.file("err") + "\n"),
              indexer::kExitOk);
    const std::string text = log();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no screen, only text";
    EXPECT_EQ(read_file(scratch.file("err")), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.gld"});
  }
  EXPECT_TRUE(contains(log(), "Copyright")) << log();
  EXPECT_EQ(glxidx("--help"), indexer::kExitOk);
  for (const char* option : {"-s PATH", "-d 1|2", "-h", "-v", "-c", "--help", "--version", "Exit status"}) {
    EXPECT_TRUE(contains(log(), option)) << option;
  }
}

TEST_F(Program, WithoutArgumentsUsesTheFilesBesideItsOwnPath) {
  ASSERT_EQ(::symlink(glxidx_binary().c_str(), dir.file("glxidx").c_str()), 0);
  write_file(dir.file("glidran.gld"), "one\r\n\r\ntwo\r\n");
  EXPECT_EQ(run_bash(scratch, "cd / && " + dir.file("glxidx") + " >/dev/null\n"), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("glidran.glx")), expected_index({0, 7}));
}

TEST_F(Program, FailingWriteKeepsTheOldIndex) {
  // A file-size limit of 1 KiB makes the write of a 1,352-byte index fail;
  // the log goes through a pipe so that the limit does not touch it.
  write_file(dir.file("x.gld"), numbered_lines(600));
  write_file(dir.file("x.glx"), "the old index");
  const int status = run_bash(scratch, "set -o pipefail\n(ulimit -f 1; exec " + glxidx_binary() + " -s " +
                                           dir.file("x") + ") </dev/null | cat >" + scratch.file("log") + "\n");
  EXPECT_EQ(status, indexer::kExitFailure);
  EXPECT_TRUE(contains(log(), "Cannot write the index file " + dir.file("x.glx") + ": " + std::strerror(EFBIG)))
      << log();
  EXPECT_EQ(read_file(dir.file("x.glx")), "the old index");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"x.gld", "x.glx"}));
}

TEST_F(Program, TerminationSignalKeepsTheOldIndexAndLeavesNoTemporaryFile) {
  write_file(dir.file("x.gld"), numbered_lines(99) + numbered_lines(99) + numbered_lines(99));
  write_file(dir.file("x.glx"), "the old index");
  const std::string bin = glxidx_binary();
  const std::string library = dir.file("x");
  std::vector<std::string> args = {bin, "-d", "2", "-s", library};  // slow: 100 ms a message
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, scratch.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The temporary file exists once the scan is about to start.
  const auto scanning = [&] {
    for (const auto& name : dir.entries()) {
      if (name.rfind(".glxidx-", 0) == 0) return true;
    }
    return false;
  };
  for (int i = 0; i < 600 && !scanning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(scanning());
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of in order";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(read_file(dir.file("x.glx")), "the old index");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"x.gld", "x.glx"}));
  EXPECT_TRUE(contains(log(), "Stopped by a signal")) << log();
}

}  // namespace
}  // namespace indexer_test
