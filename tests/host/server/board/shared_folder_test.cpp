// The board's shared folder as the listener checks it: a folder it cannot
// write is named at start, a lost one is one problem line and one end line
// however often it is tried, and on its return the own nodes' files are
// written at once, the callers another machine took for gone told apart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/pbhost/server/board/node_locks.h"
#include "host/pbhost/server/board/node_status_board.h"
#include "host/pbhost/server/board/shared_folder.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

// Runs the folder checks, the outage watch and the status board against scratch folders and judges
// them by return values, captured stderr and the files on disk. The clock is handed in as plain
// seconds, so an outage of minutes takes no waiting. The up state is shared by the whole process
// and not passed around, so a test that makes a watch must also see it end. The helper here counts
// occurrences and not lines: it searches on one character after each hit, and a word standing
// twice in one line counts twice.
int lines_with(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(SharedFolder, AFolderThatCannotBeWrittenIsNamedWithItsError) {
  TempDir dir;
  EXPECT_EQ(check_writable(dir.str()), "");
  EXPECT_TRUE(dir.entries().empty()) << "the probe is removed";
  EXPECT_EQ(check_writable(dir.str() + "/gone"), "cannot write in " + dir.str() + "/gone/: No such file or directory");
  // Root may write whatever the mode says, so 0555 would refuse it nothing and the check is left
  // out for it. The mode is put back afterwards so that entries can be removed from the folder
  // again.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.str().c_str(), 0555), 0);
    EXPECT_EQ(check_writable(dir.str()), "cannot write in " + dir.str() + "/: Permission denied");
    ::chmod(dir.str().c_str(), 0755);
  }
}

TEST(SharedFolder, FilesOfAnotherUidAreSaid) {
  TempDir dir;
  write_file(dir / "node1", "x");
  EXPECT_EQ(foreign_owners(dir.str(), ::geteuid()), "");
  // The file really belongs to the test's own uid. Asking on behalf of the next uid makes that
  // same file a foreign one without needing a second account.
  const std::string said = foreign_owners(dir.str(), ::geteuid() + 1);
  EXPECT_NE(said.find("holds files of uid " + std::to_string(::geteuid()) + " (node1)"), std::string::npos) << said;
  EXPECT_NE(said.find("same uid and gid on every machine"), std::string::npos) << said;
}

TEST(SharedFolder, AnOutageIsOneLineWhenItStartsAndOneWhenItEnds) {
  // -1 means that no watch exists. The last line expects it again once the inner block has
  // destroyed the watch.
  EXPECT_EQ(shared_folder_up(), -1);
  testing::internal::CaptureStderr();
  {
    SharedFolderWatch watch("/srv/board/events/nodes/");
    EXPECT_EQ(shared_folder_up(), 1);
    // The outage counts from the first failure, at 1000, and not from the last, at 1004, so
    // success at 1070 must log lasted=70s.
    for (int tried = 0; tried < 5; ++tried) watch.failed("Transport endpoint is not connected", 1000 + tried);
    EXPECT_EQ(shared_folder_up(), 0);
    // Only the success that ends an outage returns true; the next one finds nothing to end and
    // must log nothing.
    EXPECT_TRUE(watch.worked(1070));
    EXPECT_FALSE(watch.worked(1072));
    EXPECT_EQ(shared_folder_up(), 1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines_with(log, "\n"), 2) << log;
  EXPECT_NE(log.find("Z problem about=shared-folder folder=/srv/board/events/nodes/ "
                     "detail=\"Transport endpoint is not connected\"\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Z problem-ended about=shared-folder folder=/srv/board/events/nodes/ lasted=70s\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(shared_folder_up(), -1);
}

TEST(SharedFolder, ALostFolderIsWrittenAgainOnItsReturnAndAClaimedCallerIsBack) {
  TempDir dir;
  const std::string mount = dir.str() + "/board";
  const std::string away = dir.str() + "/away";
  const std::string folder = mount + "/nodes/";
  ASSERT_EQ(::mkdir(mount.c_str(), 0770), 0);
  ASSERT_EQ(make_node_status_folder(folder), "");
  NodeTable table(4, 1, 2);
  const NodeLocks locks(dir.str() + "/run", folder);
  NodeStatusBoard board(NodeStatusWriter{folder, "alpha", 1, 2, ::getpid()}, table, locks);
  ASSERT_TRUE(board.take_over().empty());
  ASSERT_TRUE(table.claim(2000));
  table.log_on(1, "Ann Alpha", 2000);
  NodeStatusWriter{folder, "alpha", 1, 2, ::getpid()}.write(table.entry(1));

  testing::internal::CaptureStderr();
  // Renaming the parent takes the nodes folder away in one step and keeps its files, so the rename
  // back brings the same files in again.
  std::filesystem::rename(mount, away);  // the mount is gone
  for (int tried = 0; tried < 3; ++tried) {
    EXPECT_TRUE(board.refresh(2030 + tried).empty());
    EXPECT_TRUE(board.scan(2030 + tried).empty());
  }
  EXPECT_TRUE(board.down());
  // Meanwhile another machine took Ann's file for stale and claimed it,
  // and Bo logged on to node 2, whose own write was lost.
  std::filesystem::remove(away + "/nodes/node1");
  ASSERT_TRUE(table.claim(2050));
  table.log_on(2, "Bo", 2050);
  std::filesystem::rename(away, mount);
  // This one call must notice the return, log the end and write both files, since nothing else
  // touches the board before the checks.
  const auto back = board.refresh(2130);
  const std::string log = testing::internal::GetCapturedStderr();

  // Ann alone is reported back, because her file was removed during the outage. Bo's file is
  // written as well, but he is not in the list.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].user, "Ann Alpha");
  EXPECT_FALSE(board.down());
  EXPECT_EQ(lines_with(log, " problem "), 1) << log;
  EXPECT_EQ(lines_with(log, " problem-ended "), 1) << log;
  const auto written = read_node_status(folder, 1);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->entry.user, "Ann Alpha");
  const auto bo = read_node_status(folder, 2);
  ASSERT_TRUE(bo);
  EXPECT_EQ(bo->entry.user, "Bo") << "a file still there is written anew too";
  EXPECT_TRUE(board.refresh(2160).empty()) << "a file still there was never announced as gone";
}

}  // namespace
}  // namespace pbhost
