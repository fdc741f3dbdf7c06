#include "dos/dos_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using dos::DirSearch;

class DosDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "IN_MSG.1", "1");
    write_file(dir / "in_msg.2", "22");
    write_file(dir / "JOINED.3", "333");
    write_file(dir / "README", "");
    write_file(dir / "RO.TXT", "ro");
    ::chmod(dir.file("RO.TXT").c_str(), 0444);
    write_file(dir / ".hidden", "");
    std::filesystem::create_directory(dir / "SUBDIR");
    drives.map('C', dir.str());
  }

  std::vector<std::string> find_all(const std::string& pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    DirSearch search;
    for (bool more = search.find_first(pattern, mask, drives); more; more = search.find_next()) {
      names.push_back(search.current().name);
    }
    return names;
  }

  TempDir dir;
  dos::DriveTable drives;
};

using Names = std::vector<std::string>;

TEST_F(DosDirTest, PatternsAndMasks) {
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    Names found;
  };
  const Case cases[] = {
      {"C:\\IN_MSG.*", 0, {"IN_MSG.1", "in_msg.2"}},
      {"C:\\*.*", 0, {"IN_MSG.1", "JOINED.3", "README", "RO.TXT", "in_msg.2"}},
      {"C:\\*.*", dos::kDirectory, {".", "..", "IN_MSG.1", "JOINED.3", "README", "RO.TXT", "SUBDIR", "in_msg.2"}},
      {"C:\\*.*", dos::kHidden, {".hidden", "IN_MSG.1", "JOINED.3", "README", "RO.TXT", "in_msg.2"}},
      {"C:\\*.*", 0x37, {".", "..", ".hidden", "IN_MSG.1", "JOINED.3", "README", "RO.TXT", "SUBDIR", "in_msg.2"}},
      {"c:/joined.?", 0x37, {"JOINED.3"}},
      {"C:\\ro.txt", 0, {"RO.TXT"}},  // read-only files are always found
      {"C:\\*.XYZ", 0x37, {}},
      {"C:\\NODIR\\*.*", 0x37, {}},
      {"Q:\\*.*", 0x37, {}},
      {"C:\\", 0x37, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(find_all(c.pattern, c.mask), c.found);
  }
}

TEST_F(DosDirTest, EntriesCarryAttributesAndSize) {
  DirSearch search;
  ASSERT_TRUE(search.find_first(dir.file("RO.TXT"), 0x37, drives));
  EXPECT_EQ(search.current().attrib, dos::kReadOnly | dos::kArchive);
  EXPECT_EQ(search.current().size, 2u);
  EXPECT_FALSE(search.find_next());
  EXPECT_FALSE(search.find_next());

  ASSERT_TRUE(search.find_first("C:\\SUBDIR", 0x37, drives));
  EXPECT_EQ(search.current().attrib, dos::kDirectory);
  ASSERT_TRUE(search.find_first("C:\\.HIDDEN", 0x37, drives));
  EXPECT_EQ(search.current().attrib, dos::kHidden | dos::kArchive);
}

TEST_F(DosDirTest, ClearReadOnlyThenDelete) {
  const std::string path = "C:\\ro.txt";
  const int attrib = dos::get_attributes(path, drives);
  ASSERT_EQ(attrib, dos::kReadOnly | dos::kArchive);

  ASSERT_EQ(dos::set_attributes(path, static_cast<std::uint8_t>(attrib & ~dos::kReadOnly), drives), 0);
  EXPECT_EQ(dos::get_attributes(path, drives), dos::kArchive);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("RO.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  EXPECT_EQ(dos::remove_file(path, drives), 0);
  EXPECT_EQ(dos::get_attributes(path, drives), -1);
  EXPECT_EQ(dos::remove_file(path, drives), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DosDirTest, OnlyTheReadOnlyBitChanges) {
  ASSERT_EQ(dos::set_attributes("C:\\README", dos::kReadOnly | dos::kHidden | dos::kSystem, drives), 0);
  EXPECT_EQ(dos::get_attributes("C:\\README", drives), dos::kReadOnly | dos::kArchive);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("README").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
}

TEST_F(DosDirTest, FailuresOnMissingFilesAndDrives) {
  EXPECT_EQ(dos::get_attributes("C:\\NOPE", drives), -1);
  EXPECT_EQ(dos::set_attributes("C:\\NOPE", 0, drives), -1);
  errno = 0;
  EXPECT_EQ(dos::remove_file("Q:\\IN_MSG.1", drives), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos::rename_file("C:\\IN_MSG.1", "Q:\\X", drives), -1);
  EXPECT_EQ(read_file(dir / "IN_MSG.1"), "1");
}

TEST_F(DosDirTest, RenameWithinTheDrive) {
  EXPECT_EQ(dos::rename_file("C:\\joined.3", "C:\\SUBDIR\\LOGOFF.3", drives), 0);
  EXPECT_EQ(read_file(dir / "SUBDIR/LOGOFF.3"), "333");
  EXPECT_EQ(dos::get_attributes("C:\\JOINED.3", drives), -1);
}

// A link names something elsewhere: attributes, searches, changes and
// deletion all stop at the link itself.
TEST_F(DosDirTest, ALinkIsAnEntryOfItsOwnAndItsTargetIsNeverChanged) {
  const TempDir elsewhere;
  const std::string target = elsewhere.file("private");
  write_file(target, "secret");
  ::chmod(target.c_str(), 0400);
  ASSERT_EQ(::symlink(target.c_str(), dir.file("LINK.1").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("FIFO.1").c_str(), 0644), 0);
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };

  EXPECT_EQ(dos::get_attributes("C:\\link.1", drives), dos::kLink);
  EXPECT_EQ(dos::get_attributes("C:\\fifo.1", drives), 0);
  for (const std::uint8_t attrib : {std::uint8_t{0}, std::uint8_t{dos::kReadOnly}}) {
    SCOPED_TRACE(static_cast<int>(attrib));
    errno = 0;
    EXPECT_EQ(dos::set_attributes("C:\\LINK.1", attrib, drives), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(dos::set_attributes("C:\\FIFO.1", attrib, drives), -1);
    EXPECT_EQ(mode_of(target), 0400u);
    EXPECT_EQ(mode_of(dir.file("FIFO.1")), 0644u);
  }
  EXPECT_EQ(find_all("C:\\*.1", 0x37), (Names{"FIFO.1", "IN_MSG.1"})) << "links are found only when asked for";
  EXPECT_EQ(find_all("C:\\*.1", 0x37 | dos::kLink), (Names{"FIFO.1", "IN_MSG.1", "LINK.1"}));

  EXPECT_EQ(dos::remove_file("C:\\LINK.1", drives), 0);
  EXPECT_FALSE(test_support::file_exists(dir / "LINK.1"));
  EXPECT_EQ(read_file(target), "secret");
  EXPECT_EQ(mode_of(target), 0400u);
}

}  // namespace
