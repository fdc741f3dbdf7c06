// Opens in a shared folder that meet ESTALE, with tests/dos/estale_shim.c
// preloaded: a few are tried again, a name that stays stale counts as absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/dos_dir.h"
#include "dos/drive_table.h"
#include "dos/regular_file.h"
#include "tests/support/scratch.h"

using test_support::TempDir;
using test_support::write_file;

namespace {

TEST(StaleOpen, ShimIsLoaded) {
  TempDir dir;
  write_file((dir.path() / "estale-1-probe").string(), "x");
  // The shim's first answer for this name, taken straight from the kernel's call.
  EXPECT_EQ(::openat(AT_FDCWD, ((dir.path() / "estale-1-probe").string()).c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ESTALE);
}

TEST(StaleOpen, AFewAreTriedAgain) {
  struct Case {
    const char* name;
    bool opened;
  } cases[] = {{"estale-1-once", true}, {"estale-4-often", true}, {"estale-50-always", false}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file((dir.path() / c.name).string(), "notice");
    const auto read = dos::read_regular_file((dir.path() / c.name).string(), 64);
    EXPECT_EQ(read.has_value(), c.opened);
    if (read) {
      EXPECT_EQ(*read, "notice");
    }
  }
}

TEST(StaleOpen, FolderAndExclusiveCreateToo) {
  TempDir dir;
  ASSERT_EQ(::mkdir(((dir.path() / "estale-2-folder").string()).c_str(), 0700), 0);
  const dos::Descriptor folder(dos::open_folder((dir.path() / "estale-2-folder").string()));
  ASSERT_GE(folder.get(), 0);
  const dos::Descriptor made(dos::create_exclusive_at(folder.get(), "estale-3-draft", O_WRONLY, 0600));
  EXPECT_GE(made.get(), 0);
  EXPECT_EQ(dos::create_exclusive_at(folder.get(), "estale-3-draft", O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
}

// The PEX's searches and attribute changes in the event folder, and the
// host's clean-up of a node's events, go through the same retry.
TEST(StaleOpen, ListingsAndAttributeChangesToo) {
  TempDir dir;
  const std::string folder = (dir.path() / "estale-2-listed").string();
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  write_file(folder + "/IN_MSG2.1", "notice");
  write_file(folder + "/estale-3-marked", "notice");
  dos::DriveTable drives;
  dos::DirSearch search;
  ASSERT_TRUE(search.find_first(folder + "/IN_MSG*.*", 0x37, drives));
  EXPECT_EQ(search.current().name, "IN_MSG2.1");
  EXPECT_EQ(dos::set_attributes(folder + "/estale-3-marked", 0x01, drives), 0);
}

}  // namespace
