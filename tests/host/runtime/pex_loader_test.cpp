// Loading a PEX module: what is one, what is not, and where it is looked for.
#include "host/pbhost/runtime/pex_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/scratch.h"

namespace pbhost {
namespace {

using test_support::built;
using test_support::TempDir;
using test_support::write_file;

TEST(PexLoader, AModuleGivesItsEntryAndAnythingElseSaysWhyNot) {
  const TempDir dir;
  write_file(dir / "text.pex", "not a module");
  struct Case {
    std::string path;
    std::string error;  // what the message starts with; empty: it loads
  };
  const Case cases[] = {
      {built("host_fixture.pex"), ""},
      {built("host_fixture_resident.pex"), ""},  // from a private copy when it is still loaded
      {dir.file("missing.pex"), "cannot load the PEX " + dir.file("missing.pex") + ": "},
      {dir.file("text.pex"), "cannot load the PEX " + dir.file("text.pex") + ": "},
      {built("pbhost-ssh.so"), built("pbhost-ssh.so") + " is no PEX module: it has no pex_entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const auto module = PexModule::load(c.path, error);
    if (c.error.empty()) {
      ASSERT_NE(module, nullptr) << error;
      EXPECT_NE(module->entry(), nullptr);
    } else {
      EXPECT_EQ(module, nullptr);
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

// A resident module is loaded again after its module object is gone.
TEST(PexLoader, AModuleTheLinkerKeepsLoadsForEveryRun) {
  for (int run = 0; run < 3; ++run) {
    std::string error;
    const auto module = PexModule::load(built("host_fixture_resident.pex"), error);
    ASSERT_NE(module, nullptr) << "run " << run << ": " << error;
  }
}

// A plain file name is a file of the current folder, never one found on
// the library path.
TEST(PexLoader, ANameWithoutASlashIsAFileHere) {
  const TempDir dir;
  std::filesystem::copy_file(built("host_fixture.pex"), dir / "fixture.pex");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string error;
  const bool here = PexModule::load("fixture.pex", error) != nullptr;
  const bool elsewhere = PexModule::load("libc.so.6", error) != nullptr;
  std::filesystem::current_path(before);
  EXPECT_TRUE(here) << error;
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(error.rfind("cannot load the PEX libc.so.6: ", 0), 0u) << error;
}

}  // namespace
}  // namespace pbhost
