#include "dos/drive_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/scratch.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using dos::resolve_path;

class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "Sub");
    write_file(dir / "Sub/File.txt", "x");
    write_file(dir / "ABC", "upper");
    write_file(dir / "abc", "lower");
    drives.map('C', dir.str());
  }
  TempDir dir;
  dos::DriveTable drives;
};

TEST_F(ResolvePathTest, DosAndUnixPaths) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::string d = dir.str();
  const Case cases[] = {
      {"C:\\Sub\\File.txt", d + "/Sub/File.txt"},
      {"c:/SUB/FILE.TXT", d + "/Sub/File.txt"},   // drive letter and names in any case
      {"C:\\sub/file.TXT", d + "/Sub/File.txt"},  // both separators mixed
      {"C:Sub\\File.txt", d + "/Sub/File.txt"},   // no separator after the drive
      {"C:\\SUB\\NEW.TXT", d + "/Sub/NEW.TXT"},   // a new name stays as written
      {"C:\\abc", d + "/abc"},                    // the exact name wins
      {"C:\\Abc", d + "/ABC"},                    // otherwise the first in name order
      {"C:\\", d},
      {d + "/Sub/File.txt", d + "/Sub/File.txt"},  // a Unix path unchanged
      {d + "/SUB/FILE.TXT", d + "/Sub/File.txt"},
      {"Q:\\GLIDRAN.GLD", std::nullopt},  // unmapped drive
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(resolve_path(c.in, drives), c.out);
  }
}

TEST_F(ResolvePathTest, RelativePathsStartAtTheCurrentDirectory) {
  char* saved = ::getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const auto resolved = resolve_path("sub\\FILE.TXT", drives);
  const auto plain = resolve_path("Sub/File.txt", drives);
  const auto dot = resolve_path(".\\SUB", drives);
  EXPECT_EQ(::chdir(saved), 0);
  std::free(saved);
  EXPECT_EQ(resolved, "Sub/File.txt");
  EXPECT_EQ(plain, "Sub/File.txt");
  EXPECT_EQ(dot, "./Sub");
}

TEST_F(ResolvePathTest, WithListingsAFolderIsReadOnceAndANameItLacksIsNoPath) {
  dos::FolderListings listings;
  drives.map('U', dir.file("gone"));
  const std::string d = dir.str();
  EXPECT_EQ(resolve_path("C:\\Abc", drives, &listings), d + "/ABC");
  EXPECT_EQ(resolve_path("C:\\abc", drives, &listings), d + "/abc");
  EXPECT_EQ(resolve_path("C:\\SUB\\FILE.TXT", drives, &listings), d + "/Sub/File.txt");
  EXPECT_EQ(resolve_path("C:\\IN_MSG2.1", drives, &listings), std::nullopt);
  EXPECT_EQ(resolve_path("C:\\NODIR\\IN_MSG2.1", drives, &listings), std::nullopt);
  // A name to be made is kept as written, unless the folder spells it otherwise.
  EXPECT_EQ(dos::resolve_new_path("C:\\IN_MSG2.1", drives, listings), d + "/IN_MSG2.1");
  EXPECT_EQ(dos::resolve_new_path("C:\\aBC", drives, listings), d + "/ABC");
  EXPECT_EQ(dos::resolve_new_path("C:\\NODIR\\IN_MSG2.1", drives, listings), std::nullopt);
  EXPECT_EQ(resolve_path("U:\\IN_MSG2.1", drives, &listings), std::nullopt);  // no such folder

  // Written after the folder's read: seen once the listing is forgotten.
  write_file(dir / "IN_MSG2.1", "new");
  EXPECT_EQ(resolve_path("C:\\in_msg2.1", drives, &listings), std::nullopt);
  listings.forget();
  EXPECT_EQ(resolve_path("C:\\in_msg2.1", drives, &listings), d + "/IN_MSG2.1");
}

TEST(DriveTable, LettersInEitherCaseAndNothingElse) {
  dos::DriveTable drives;
  drives.map('d', "/srv/bbs");
  EXPECT_EQ(drives.lookup('D'), "/srv/bbs");
  EXPECT_EQ(drives.lookup('d'), "/srv/bbs");
  EXPECT_EQ(drives.lookup('E'), std::nullopt);
  drives.map('1', "/nowhere");
  EXPECT_EQ(drives.lookup('1'), std::nullopt);
}

}  // namespace
