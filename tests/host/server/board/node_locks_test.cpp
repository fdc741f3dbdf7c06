// Node numbers held by live processes, whoever started them.
#include "host/pbhost/server/board/node_locks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch.h"

namespace pbhost {
namespace {

using test_support::TempDir;

TEST(NodeLocks, ANodeHeldIsNotHandedOutAgainUntilItsHolderLetsGo) {
  const TempDir dir;
  // The second argument says which board the nodes belong to. Two boards can share one folder
  // without blocking each other's numbers.
  const NodeLocks locks(dir.file("run"), "/srv/board/status");
  ASSERT_EQ(locks.error(), "");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // made for this user only
  // The result is a descriptor that holds the lock, and closing it is what frees the node. A node
  // already held gives -1.
  const int held = locks.take(2);
  ASSERT_GE(held, 0);
  EXPECT_EQ(locks.take(2), -1);
  EXPECT_FALSE(locks.free(2));
  EXPECT_TRUE(locks.free(3));  // asking does not take it
  // The descriptor is not kept, so node 3 stays locked for the rest of the test. The other board's
  // take(3) at the end relies on that.
  EXPECT_GE(locks.take(3), 0);
  ::close(held);
  EXPECT_TRUE(locks.free(2));
  // Another board on this machine numbers its nodes on its own.
  const NodeLocks other(dir.file("run"), "/srv/other/status");
  EXPECT_GE(other.take(3), 0);
}

TEST(NodeLocks, ALockGoesWithItsProcessHoweverItEnds) {
  const TempDir dir;
  const NodeLocks locks(dir.str(), "board");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Taken after the fork, so that only the child has the descriptor. Had the parent opened it
    // first, both would share the lock and it would outlive the child.
    const int fd = locks.take(1);
    (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char said = 0;
  // Blocks until the child has tried for the lock, so the check that follows cannot run too early.
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  EXPECT_FALSE(locks.free(1));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child was killed without closing anything. Waiting for it first makes sure the kernel has
  // closed its descriptors by now.
  EXPECT_TRUE(locks.free(1));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(NodeLocks, ARuntimeFolderThatIsNotOurOwnIsRefused) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The target is a proper folder of this user, so it is the link itself that is refused.
  const NodeLocks through_link(dir.file("link"), "board");
  EXPECT_NE(through_link.error().find("is not a folder of this user's"), std::string::npos) << through_link.error();
  // The parent folder does not exist, and only the last part of the path is made.
  const NodeLocks unmakeable(dir.file("missing/run"), "board");
  EXPECT_NE(unmakeable.error().find("cannot make the runtime folder"), std::string::npos) << unmakeable.error();
}

TEST(NodeLocks, TheDefaultRuntimeFolderIsSystemdsThenTheUsersThenTmp) {
  struct Case {
    const char* systemd;
    const char* xdg;
    std::string dir;
  };
  // Of a list parted by colons the first folder counts and is used as it stands. A relative path
  // is passed over for the user's folder, which gets a subfolder. With neither set, the user id
  // keeps the folders of different users under /tmp apart.
  const Case cases[] = {
      {"/run/glidran:/run/other", "/run/user/1000", "/run/glidran"},
      {"relative", "/run/user/1000", "/run/user/1000/glidran"},
      {nullptr, nullptr, "/tmp/glidran-" + std::to_string(::geteuid())},
  };
  for (const Case& c : cases) {
    // A null unsets the variable, so that no value from the case before, or from the shell that
    // started the tests, reaches this one.
    c.systemd ? ::setenv("RUNTIME_DIRECTORY", c.systemd, 1) : ::unsetenv("RUNTIME_DIRECTORY");
    c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(default_run_dir(), c.dir);
  }
  ::unsetenv("RUNTIME_DIRECTORY");
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace pbhost
