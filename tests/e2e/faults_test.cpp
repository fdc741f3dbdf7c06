// Faults from outside: a full disk under the indexer, library files gone or
// replaced before the scroller starts, event folders that are not there, and
// event entries that cannot be read or deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "e2e_support.h"

namespace e2e {
namespace {

bool under_ci() { return std::getenv("CI") != nullptr; }

// A tmpfs of 64 KiB mounted on a folder for the life of the object.
class SmallDisk {
 public:
  explicit SmallDisk(std::string dir) : dir_(std::move(dir)) {
    ::mkdir(dir_.c_str(), 0755);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Writes a file until the disk has no room left.
  void fill(const std::string& name) const {
    const int fd = ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

std::uint16_t count_of(const std::string& index) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(index.at(90)) | static_cast<unsigned char>(index.at(91))
                                                                                   << 8);
}

// The screen log with its line breaks and runs of blanks made single blanks:
// a long message wraps at the screen's edge.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

TEST(E2eFaults, ADiskFillingUpUnderTheIndexerKeepsTheOldIndex) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  Scratch scratch;
  const std::string dir = scratch / "disk";
  const SmallDisk disk(dir);
  if (!disk.mounted()) {
    if (under_ci()) FAIL() << "cannot mount a tmpfs as root: " << std::strerror(errno);
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string base = dir + "/lib", sample = read_file(source_file("samples/glidran.gld"));
  write_file(base + ".gld", sample);
  ASSERT_EQ(run({built("glxidx"), "-s", base}).status, 0);
  const std::string old_index = read_file(base + ".glx");
  ASSERT_EQ(count_of(old_index), 43);

  write_file(base + ".gld", sample + "One message more, so that the new index differs.\r\n");
  disk.fill("filler");
  const Exit full = run({built("glxidx"), "-s", base});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(one_line(full.out).find("Cannot write the index file " + base + ".glx: No space left on device"),
            std::string::npos)
      << full.out;
  EXPECT_EQ(read_file(base + ".glx"), old_index);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"filler", "lib.gld", "lib.glx"})) << "a temporary file was left";

  // With room again the same command succeeds.
  ::unlink((dir + "/filler").c_str());
  ASSERT_EQ(run({built("glxidx"), "-s", base}).status, 0);
  EXPECT_EQ(count_of(read_file(base + ".glx")), 44);
}

bool printed_anything(const std::vector<std::string>& trace) {
  for (const auto& line : trace) {
    if (line.rfind("putchar ", 0) == 0 || line.rfind("print ", 0) == 0) return true;
  }
  return false;
}

std::string screen_text(const std::vector<std::string>& screen) {
  std::string text;
  for (const auto& row : screen) text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
  return text;
}

TEST(E2eFaults, LibraryFilesGoneOrReplacedEndTheStartWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(const Library&)> spoil;
    std::string message;  // {index} stands for the index path
  };
  const std::vector<Case> cases{
      {"index removed", [](const Library& l) { ::unlink((l.base + ".glx").c_str()); }, "No valid .GLx file."},
      {"index replaced by a folder",
       [](const Library& l) {
         ::unlink((l.base + ".glx").c_str());
         ::mkdir((l.base + ".glx").c_str(), 0755);
       },
       "No valid .GLx file."},
      {"data file removed", [](const Library& l) { ::unlink((l.base + ".gld").c_str()); }, "No valid .GLd file."},
      {"index replaced by a text file",
       [](const Library& l) { write_file(l.base + ".glx", std::string(200, 'x') + "\r\n"); },
       "The '{index}' file is not a valid GLx index."},
      {"index cut to nothing", [](const Library& l) { write_file(l.base + ".glx", ""); },
       "The record number is invalid (maximum is 0)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    c.spoil(library);
    std::string message = c.message;
    if (const auto at = message.find("{index}"); at != std::string::npos) message.replace(at, 7, library.base + ".glx");

    const ScrollerRun run =
        run_scroller(scratch, {"--keys", "2000:q", "--drive", "G=" + library.events}, library.pex_args());
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.exit.err, "");
    EXPECT_NE(screen_text(run.screen).find("\n" + message + "\n"), std::string::npos) << screen_text(run.screen);
    ASSERT_GE(run.trace.size(), 2u);
    EXPECT_EQ(run.trace.end()[-2], "pex_exit");
    EXPECT_EQ(run.trace.back(), "ring") << "a key was handed back after a start-up error";
    for (const auto& line : run.trace) EXPECT_NE(line.rfind("putchar", 0), 0u) << "the band ran: " << line;
  }
}

TEST(E2eFaults, AnIndexOrDataFileShorterThanItsPositionsGivesABlankBand) {
  struct Case {
    const char* what;
    std::function<void(const Library&)> cut;
  };
  const std::vector<Case> cases{
      {"index table ends before entry 10",
       [](const Library& l) { write_file(l.base + ".glx", read_file(l.base + ".glx").substr(0, 152 + 2 * 4)); }},
      {"data file ends before message 10",
       [](const Library& l) { write_file(l.base + ".gld", sample_message(1) + "\r\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Library library(scratch);
    c.cut(library);
    auto pex_args = library.pex_args();
    pex_args.insert(pex_args.end(), {"-r", "10"});
    const ScrollerRun run = run_scroller(scratch, {"--keys", "2000:q", "--drive", "G=" + library.events}, pex_args);
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.exit.err, "");
    int blanks = 0;
    for (const auto& line : run.trace) {
      if (line.rfind("putchar ", 0) != 0) continue;
      EXPECT_EQ(line, "putchar 32");
      ++blanks;
    }
    EXPECT_GT(blanks, 0) << "the band never ran";
    EXPECT_EQ(run.trace.back(), "ring 0071");
    EXPECT_EQ(screen_text(run.screen), std::string(25, '\n'));
  }
}

bool notice_shown(const ScrollerRun& run) {
  for (const auto& line : run.trace) {
    if (line.find("***Incoming Communication***") != std::string::npos) return true;
  }
  return false;
}

std::string row(const ScrollerRun& run, int n) {
  const std::string& text = run.screen.at(static_cast<std::size_t>(n - 1));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(E2eFaults, AnEventFolderThatIsNotThereMeansNoEventsAndNoComplaint) {
  struct Case {
    const char* what;
    std::vector<std::string> drive;
  };
  Scratch scratch;
  const Library library(scratch);
  write_file(scratch / "plain", "a file, not a folder");
  const std::vector<Case> cases{
      {"drive G mapped to a folder that is gone", {"--drive", "G=" + scratch.file("gone")}},
      {"drive G mapped to a file", {"--drive", "G=" + scratch.file("plain")}},
      {"drive G not mapped", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host_args = c.drive;
    host_args.insert(host_args.end(), {"--nodes", "4", "--keys", "3000:q"});
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.exit.err, "");
    EXPECT_FALSE(notice_shown(run));
    EXPECT_TRUE(printed_anything(run.trace)) << "the band never ran";
    EXPECT_EQ(run.trace.back(), "ring 0071");
  }
}

TEST(E2eFaults, EntriesThatAreNotFilesAreNoEventsAndStayUntouched) {
  Scratch scratch;
  const Library library(scratch);
  ASSERT_EQ(::mkdir((library.events + "/IN_MSG2.1").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((library.events + "/JOINED2.1").c_str(), 0644), 0);
  write_file(library.events + "/LOGOFF2.1", user_record("Bob Smith\r\n"));
  const std::vector<std::string> host_args{"--nodes", "2", "--drive", "G=" + library.events, "--keys", "0:\\r"};

  // A folder or a pipe in the way neither shows up nor holds up the real event behind it.
  const ScrollerRun first = run_scroller(scratch, host_args, library.pex_args());
  ASSERT_FALSE(first.exit.timed_out) << "the scroller hung on an event entry";
  EXPECT_EQ(first.exit.status, 0);
  EXPECT_EQ(row(first, 10), "     Bob Smith has logged off of node 2.");
  EXPECT_EQ(row(first, 12), "");

  const ScrollerRun second = run_scroller(scratch, host_args, library.pex_args());
  ASSERT_FALSE(second.exit.timed_out) << "the scroller hung on an event entry";
  EXPECT_FALSE(notice_shown(second));
  EXPECT_EQ(entries(library.events), (std::vector<std::string>{"IN_MSG2.1", "JOINED2.1"}));
}

// Makes a folder immutable for the life of the object, when the system lets us.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(std::string dir) : dir_(std::move(dir)) {
    set_ = std::system(("chattr +i " + shell_quoted(dir_) + " 2>/dev/null").c_str()) == 0;
  }
  ~ImmutableFolder() { release(); }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;
  bool set() const { return set_; }
  void release() {
    if (set_) std::system(("chattr -i " + shell_quoted(dir_)).c_str());
    set_ = false;
  }

 private:
  std::string dir_;
  bool set_ = false;
};

TEST(E2eFaults, AnEventThatCannotBeDeletedComesBackUntilItCan) {
  Scratch scratch;
  const Library library(scratch);
  const std::string event = library.events + "/IN_MSG2.1";
  write_file(event, message_record("Carol", "Still here"));
  ImmutableFolder locked(library.events);
  if (!locked.set()) GTEST_SKIP() << "chattr +i is not possible here (needs root and a file system that has it)";
  const std::vector<std::string> host_args{"--nodes", "2", "--drive", "G=" + library.events, "--keys", "0:\\r"};

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("locked run " + std::to_string(attempt));
    const ScrollerRun run = run_scroller(scratch, host_args, library.pex_args());
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(row(run, 10), "     You have a message from:  Carol, on node 2.");
    EXPECT_EQ(row(run, 12), "     Message:  Still here");
    EXPECT_EQ(entries(library.events), std::vector<std::string>{"IN_MSG2.1"});
  }
  locked.release();
  const ScrollerRun last = run_scroller(scratch, host_args, library.pex_args());
  EXPECT_EQ(row(last, 12), "     Message:  Still here");
  EXPECT_EQ(entries(library.events), std::vector<std::string>{});
  EXPECT_FALSE(notice_shown(run_scroller(scratch, host_args, library.pex_args())));
}

}  // namespace
}  // namespace e2e
