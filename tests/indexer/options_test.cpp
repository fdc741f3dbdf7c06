// Command line, file paths, and the information texts.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "indexer/library_paths.h"
#include "indexer/options.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

using indexer::Action;

struct PathCase {
  std::string given;
  std::string idxPath;  // empty: refused
  std::string datPath;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.given; }

class OptionPaths : public testing::TestWithParam<PathCase> {};

TEST_P(OptionPaths, ExtensionsReplaceOrExtendTheGivenPath) {
  const PathCase& c = GetParam();
  const auto paths = indexer::library_paths_from(c.given.c_str());
  if (c.idxPath.empty()) {
    EXPECT_FALSE(paths.problem.empty());
    return;
  }
  EXPECT_EQ(paths.problem, "");
  EXPECT_EQ(std::string(paths.idxPath), c.idxPath);
  EXPECT_EQ(std::string(paths.datPath), c.datPath);
}

INSTANTIATE_TEST_SUITE_P(Paths, OptionPaths,
                         testing::Values(PathCase{"c:\\lib\\fun", "c:\\lib\\fun.glx", "c:\\lib\\fun.gld"},
                                         PathCase{"fun.txt", "fun.glx", "fun.gld"},
                                         PathCase{"/srv/bbs/tips.gld", "/srv/bbs/tips.glx", "/srv/bbs/tips.gld"},
                                         // 75 characters and the extension fill the 79 exactly; one more does not fit.
                                         PathCase{std::string(75, 'p'), std::string(75, 'p') + ".glx",
                                                  std::string(75, 'p') + ".gld"},
                                         PathCase{std::string(76, 'p'), "", ""},
                                         PathCase{std::string(72, 'p') + ".txt", std::string(72, 'p') + ".glx",
                                                  std::string(72, 'p') + ".gld"}));

TEST(DefaultPaths, AreBesideTheProgram) {
  const struct {
    std::string program;
    std::string idxPath;  // empty: refused
  } cases[] = {
      {"C:\\BBS\\GLXIDX.EXE", "C:\\BBS\\glidran.glx"},
      {"/usr/local/bin/glxidx", "/usr/local/bin/glidran.glx"},
      {"glxidx", "./glidran.glx"},
      {std::string(67, 'd') + "/glxidx", std::string(67, 'd') + "/glidran.glx"},  // 79 characters
      {std::string(68, 'd') + "/glxidx", ""},
      {"/" + std::string(90, 'd') + "/glxidx", ""},  // longer than basedir's buffer
  };
  for (const auto& c : cases) {
    const auto paths = indexer::default_library_paths(c.program.c_str());
    SCOPED_TRACE(c.program);
    if (c.idxPath.empty()) {
      EXPECT_FALSE(paths.problem.empty());
      continue;
    }
    EXPECT_EQ(paths.problem, "");
    EXPECT_EQ(std::string(paths.idxPath), c.idxPath);
    EXPECT_EQ(std::string(paths.datPath), c.idxPath.substr(0, c.idxPath.size() - 1) + "d");
  }
}

// text against a shape: 'X' a capital, 'x' a small letter, '#' a digit,
// '_' a digit or a blank; any other character stands for itself.
bool has_shape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool ok = shape[i] == 'X'   ? std::isupper(c) != 0
                    : shape[i] == 'x' ? std::islower(c) != 0
                    : shape[i] == '#' ? std::isdigit(c) != 0
                    : shape[i] == '_' ? (std::isdigit(c) != 0 || c == ' ')
                                      : c == static_cast<unsigned char>(shape[i]);
    if (!ok) return false;
  }
  return true;
}

// __DATE__ and __TIME__ as the build put them in.
const std::string kBuildStamp = "Compiled on Xxx _# #### at ##:##:##";

indexer::Options scan(console::Console& con, std::vector<std::string> args) {
  args.insert(args.begin(), "glxidx");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return indexer::scan_options(con, static_cast<int>(args.size()), argv.data(),
                               indexer::default_library_paths("/bbs/glxidx"));
}

TEST(Options, TakeEffectInOrderAndInformationOptionsEndTheScan) {
  const struct {
    std::vector<std::string> args;
    Action action;
    int debug;
    std::string idxPath;
  } cases[] = {
      {{}, Action::Index, 0, "/bbs/glidran.glx"},
      {{"-d", "2", "-h"}, Action::Help, 2, "/bbs/glidran.glx"},
      {{"-h", "-d", "2"}, Action::Help, 0, "/bbs/glidran.glx"},
      {{"/D1", "-V"}, Action::Version, 1, "/bbs/glidran.glx"},
      {{"-c", "-v"}, Action::License, 0, "/bbs/glidran.glx"},
      {{"-s", "a", "-S", "b", "-d", "1", "-d", "0"}, Action::Index, 0, "b.glx"},
      {{"-r", "5"}, Action::Index, 0, "/bbs/glidran.glx"},
      {{"-s", std::string(90, 'p'), "-s", "short"}, Action::Index, 0, "short.glx"},
      {{"-x", "-s", "a"}, Action::Index, 0, "a.glx"},          // unknown option ignored
      {{"-s", "a", "rest", "-h"}, Action::Index, 0, "a.glx"},  // scan ends at a non-option
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    console::TextScreen screen;
    const auto options = scan(screen, c.args);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.debug, c.debug);
    EXPECT_EQ(std::string(options.paths.idxPath), c.idxPath);
    EXPECT_EQ(options.paths.problem, "");
  }
}

TEST(LongOptions, AreFoundWhereTheScanWouldReadAnOption) {
  using indexer::LongOption;
  const struct {
    std::vector<std::string> args;
    LongOption found;
  } cases[] = {
      {{}, LongOption::None},
      {{"--help"}, LongOption::Help},
      {{"--version"}, LongOption::Version},
      {{"-d", "1", "/s", "lib", "--version", "--help"}, LongOption::Version},  // the first one wins
      {{"-q", "--help"}, LongOption::Help},                                    // after an unknown option
      {{"-s", "--help"}, LongOption::None},                                    // a library named --help
      {{"-s"}, LongOption::None},                                              // a missing argument ends it too
      {{"-h", "--version"}, LongOption::None},                                 // -h ends the scan first
      {{"lib", "--help"}, LongOption::None},                                   // after the options
      {{"--", "--help"}, LongOption::None},
      {{"--helpme"}, LongOption::None},
      {{"-help"}, LongOption::None},  // -h with its letters bundled: the old help
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "GLXIDX");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(indexer::find_long_option(static_cast<int>(args.size()), argv.data()), c.found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the look-ahead is silent";
    EXPECT_EQ(args[0], "GLXIDX");
  }
  // The real scan that may follow starts afresh.
  console::TextScreen screen;
  EXPECT_EQ(scan(screen, {"-s", "lib"}).paths.idxPath, std::string("lib.glx"));
}

TEST(Options, RecordNumberIsKeptAndChangesNothingElse) {
  console::TextScreen screen;
  const auto plain = scan(screen, {});
  const auto withR = scan(screen, {"-r", "5"});
  EXPECT_EQ(withR.recNum, 5);
  EXPECT_EQ(withR.debug, plain.debug);
  EXPECT_EQ(std::string(withR.paths.idxPath), plain.paths.idxPath);
  EXPECT_EQ(std::string(withR.paths.datPath), plain.paths.datPath);

  TempDir dir;
  write_file(dir.file("x.gld"), "one\n\ntwo\n");
  console::TextScreen a, b;
  EXPECT_EQ(run_indexer(a, {"-s", dir.file("x")}), indexer::kExitOk);
  const std::string without = read_file(dir.file("x.glx"));
  EXPECT_EQ(run_indexer(b, {"-r", "5", "-s", dir.file("x")}), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("x.glx")), without);
  EXPECT_EQ(a.grid(), b.grid());
}

TEST(Options, ScannerMessagesAppearOnTheConsoleWithTheProgramPathInLowerCase) {
  console::TextScreen screen;
  testing::internal::CaptureStdout();
  // The help keeps the screen from being cleared for the display.
  EXPECT_EQ(run_indexer(screen, {"-x", "-d", "1", "-h"}, "C:\\BBS\\GLXIDX.EXE"), indexer::kExitOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(row_text(screen.grid(), 1), "c:\\bbs\\glxidx.exe: unknown option -- 'x'");
  EXPECT_EQ(row_text(screen.grid(), 2), "");
  EXPECT_EQ(row_text(screen.grid(), 3),
            "GLIDRAN IDX v.99\xE1"
            "2 \xFA GLIDRAN index generator");
}

// Information options end the run before any file is opened.
TEST(InformationOptions, EndBeforeAnyFileIsOpened) {
  for (const char* option : {"-h", "-H", "/v", "-V", "-c", "-C"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    write_file(dir.file("x.gld"), "a message\n");
    console::TextScreen screen;
    EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x"), option}), indexer::kExitOk);
    EXPECT_FALSE(file_exists(dir.file("x.glx")));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.gld"});
    EXPECT_EQ(row_text(screen.grid(), 2),
              "GLIDRAN IDX v.99\xE1"
              "2 \xFA GLIDRAN index generator");
  }
}

std::vector<std::string> rows(const console::TextScreen& screen, int first, int last) {
  std::vector<std::string> out;
  for (int row = first; row <= last; ++row) out.push_back(row_text(screen.grid(), row));
  return out;
}

TEST(InformationOptions, BannerLinesThenHelp) {
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-d", "2", "-h"}), indexer::kExitOk);
  EXPECT_EQ(row_text(screen.grid(), 1), "");
  EXPECT_TRUE(has_shape(row_text(screen.grid(), 3), "   \xFE " + kBuildStamp)) << row_text(screen.grid(), 3);
  EXPECT_EQ(row_text(screen.grid(), 4).substr(0, 5), "   \xFE ");
  EXPECT_EQ(row_text(screen.grid(), 5).substr(0, 5), "   \xFE ");
  const std::vector<std::string> help = {
      "",
      "This program will index a data file for use with the GLIDRAN pex.",
      "The data file is in normal text format with each line terminated by a",
      "carriage return.",
      "",  // the line holding one blank
      "Available options:",
      "    -s path : 'path' is the path and filename to the .GLX and .GLD files.",
      "    -d int  : 'int' is 1 or 2.  1 = fast debug  2 = slow debug",
      "    -v      : print version information",
      "    -c      : print copyright and license information",
      "    -h      : print this help screen",
      "",
  };
  EXPECT_EQ(rows(screen, 6, 17), help);
  EXPECT_EQ(screen.cursor().row, 18);
  EXPECT_EQ(screen.cursor().col, 1);
}

TEST(InformationOptions, VersionLine) {
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-v"}), indexer::kExitOk);
  EXPECT_EQ(row_text(screen.grid(), 6), "");
  EXPECT_TRUE(has_shape(row_text(screen.grid(), 7),
                        "GLIDRAN IDX v.99\xE1"
                        "2, " +
                            kBuildStamp))
      << row_text(screen.grid(), 7);
  EXPECT_EQ(row_text(screen.grid(), 8), "");
}

TEST(InformationOptions, LicenceIsABlockBetweenEmptyLines) {
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-c"}), indexer::kExitOk);
  EXPECT_EQ(row_text(screen.grid(), 6), "");
  EXPECT_NE(row_text(screen.grid(), 7).find("freeware"), std::string::npos);
  int last = 7;
  while (last < term::kRows && !row_text(screen.grid(), last + 1).empty()) ++last;
  EXPECT_GE(last, 8) << "a block of a few lines";
  EXPECT_EQ(row_text(screen.grid(), last + 1), "");
  EXPECT_EQ(screen.cursor().row, last + 2);
}

TEST(DefaultPaths, TooLongAreRefusedOnlyWhenUsed) {
  const std::string program = "/" + std::string(90, 'd') + "/glxidx";
  console::TextScreen refused;
  EXPECT_EQ(run_indexer(refused, {}, program), indexer::kExitFailure);
  EXPECT_NE(row_text(refused.grid(), 1).find("too long"), std::string::npos) << row_text(refused.grid(), 1);

  TempDir dir;
  write_file(dir.file("x.gld"), "a message\n");
  console::TextScreen used;
  EXPECT_EQ(run_indexer(used, {"-s", dir.file("x")}, program), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index({0}));
}

TEST(DefaultPaths, NoArgumentsIndexesTheFilesBesideTheProgram) {
  TempDir dir;
  write_file(dir.file("glidran.gld"), "one\ntwo\n");
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {}, dir.file("glxidx")), indexer::kExitOk);
  EXPECT_EQ(read_file(dir.file("glidran.glx")), expected_index({0, 4}));
}

}  // namespace
}  // namespace indexer_test
