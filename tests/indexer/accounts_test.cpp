// glxidx between two real accounts: index links planted by another user,
// an index re-made by an account that is not its owner, a folder the
// indexing user may not write. As root a throw-away account is made for
// each test; elsewhere these tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "indexer/library_warnings.h"
#include "tests/indexer/indexer_fixture.h"
#include "tests/support/account.h"
#include "tests/support/process.h"

namespace indexer_test {
namespace {

using test_support::ThrowAwayUser;

// The planted links lead to a file with this text; finding it unchanged shows that nothing was
// written through them.
const std::string kSecret = "a file of the sysop's that no index may replace";

// The rows joined by blanks, so that a text wrapped at a blank reads whole.
std::string flowed(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = c == '\n' ? ' ' : c;
  return out;
}

std::string screen_text(const console::TextScreen& screen) {
  std::string text;
  for (int row = 1; row <= term::kRows; ++row) text += row_text(screen.grid(), row) + "\n";
  return flowed(text);
}

// The test process is root and gives files to either account. Calls of run_indexer work inside it
// with root's rights, while run_as_user starts the copied program as the second account. Which of
// the two a test uses decides who the indexing user is.
class TwoAccounts : public testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test's body from running, so the helpers may use
    // user without asking whether it is set.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make the second account these tests need";
    user.emplace();
    ASSERT_TRUE(user->made()) << "useradd failed";
    // Every account may enter the scratch folder and run the program in it.
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    // The build folder may be closed to the second account, so it runs a copy from the scratch
    // folder.
    std::filesystem::copy_file(glxidx_binary(), dir.file("glxidx"));
  }

  // A folder of the scratch folder with this owner and mode.
  std::string folder(const std::string& name, uid_t owner, mode_t mode) const {
    const std::string path = dir.file(name);
    // Creating a folder applies the umask to its mode, so the exact mode is set afterwards. A
    // folder of root's gets group 0, any other the second account's group.
    std::filesystem::create_directory(path);
    EXPECT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : user->gid()), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  void make_file(const std::string& path, const std::string& bytes, uid_t owner, gid_t group, mode_t mode) const {
    // Root writes the file before giving it away, so the final owner and mode may be ones that
    // forbid writing.
    write_file(path, bytes);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  }
  // glxidx -s base run by the second account; its screen as text.
  test_support::Exit run_as_user(const std::string& base) const {
    return test_support::run(user->as_user({dir.file("glxidx"), "-s", base}));
  }

  TempDir dir{"/tmp"};
  std::optional<ThrowAwayUser> user;
};

// lstat looks at the entry itself, so a link in the index's place would not pass for the file it
// leads to.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(TwoAccounts, AnIndexLinkIsFollowedOnlyWhenItsOwnerIsTrusted) {
  const uid_t other = user->uid();
  // The indexing user is root here, so owner 0 means an own link. Mode 01777 is that of /tmp:
  // anyone may add entries, but only the owner of an entry, the folder's owner or root may remove
  // it.
  const struct {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    std::vector<uid_t> linkOwners;  // x.glx, then the links it leads through
    bool followed;
  } cases[] = {
      {"another user's link in a sticky folder", 0, 01777, {other}, false},
      {"the indexing user's own link in a sticky folder", 0, 01777, {0}, true},
      {"the folder owner's link", other, 0755, {other}, true},
      {"an own link leading to another user's link", 0, 01777, {0, other}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lib = folder("lib", c.folderOwner, c.folderMode);
    // Only root can reach or write this file, so a change to it could come only from the indexer's
    // run with root's rights.
    const std::string secret = folder("private", 0, 0700) + "/secret";
    make_file(secret, kSecret, 0, 0, 0600);
    write_file(lib + "/x.gld", "one\ntwo\n");
    // x.glx -> hop1 -> ... -> secret, each link with its owner.
    std::vector<std::string> links;
    // Owners {0, other} give x.glx, which leads to hop1, which leads to the secret; a single owner
    // gives x.glx leading straight to it.
    for (std::size_t k = 0; k < c.linkOwners.size(); ++k)
      links.push_back(lib + (k == 0 ? "/x.glx" : "/hop" + std::to_string(k)));
    for (std::size_t k = 0; k < links.size(); ++k) {
      const std::string to = k + 1 < links.size() ? links[k + 1] : secret;
      ASSERT_EQ(::symlink(to.c_str(), links[k].c_str()), 0);
      // lchown changes the link itself, where chown would follow it and give the secret away. The
      // group of -1 leaves the group as it is.
      ASSERT_EQ(::lchown(links[k].c_str(), c.linkOwners[k], static_cast<gid_t>(-1)), 0);
    }
    // Taken after the links are made and before the run, so any difference later is the indexer's
    // doing.
    const auto before = test_support::entries(lib);

    console::TextScreen screen;
    const int status = run_indexer(screen, {"-s", lib + "/x"});
    if (c.followed) {
      EXPECT_EQ(status, indexer::kExitOk) << screen_text(screen);
      // The index has one offset for each message: "one" with its line feed takes four bytes, so
      // the second message starts at 4.
      EXPECT_EQ(read_file(secret), expected_index({0, 4}));
    } else {
      EXPECT_EQ(status, indexer::kExitFailure);
      // In both refused cases the last link is the other user's: x.glx itself in the first, hop1
      // in the fourth.
      const std::string refused = links.back();
      EXPECT_NE(screen_text(screen).find("the link " + refused + " belongs to user " + std::to_string(other) +
                                         ", neither you nor the owner of its folder, and is not followed"),
                std::string::npos)
          << screen_text(screen);
      EXPECT_EQ(read_file(secret), kSecret);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(links.front())) << "the link was replaced";
    EXPECT_EQ(test_support::entries(lib), before) << "no temporary file may stay behind";
    // The next case makes the same names again with other owners, and symlink would fail on one
    // that exists.
    std::filesystem::remove_all(lib);
    std::filesystem::remove_all(dir.file("private"));
  }
}

TEST_F(TwoAccounts, RootReindexingKeepsTheIndexTheNodeUsers) {
  const std::string lib = folder("lib", 0, 0755);
  // The owner, group and mode differ from what a file newly made by root would get, so finding
  // them later shows that they were carried over.
  make_file(lib + "/x.glx", "the old index", user->uid(), user->gid(), 0600);
  write_file(lib + "/x.gld", "one\ntwo\n");
  console::TextScreen screen;
  ASSERT_EQ(run_indexer(screen, {"-s", lib + "/x"}), indexer::kExitOk);
  const struct stat st = stat_of(lib + "/x.glx");
  EXPECT_EQ(st.st_uid, user->uid());
  EXPECT_EQ(st.st_gid, user->gid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(lib + "/x.glx"), expected_index({0, 4}));
  // Root may give a file to any account, so there must be no notice of an owner lost.
  EXPECT_EQ(screen_text(screen).find("could not be kept"), std::string::npos) << screen_text(screen);
}

// The package's library as root leaves it after following glxidx's own advice:
// still the board's group's and read-only, and indexed by the board's account.
TEST_F(TwoAccounts, TheSuggestedConversionKeepsALibraryTheBoardsAccountOnlyReads) {
  // The blank in the folder's name tests the quoting too, as the suggested command is run by a
  // real shell below.
  const std::string lib = folder("the lib", user->uid(), 0755);
  const std::string data = lib + "/x.gld";
  make_file(data, "caf\xC3\xA9\ntwo\n", 0, user->gid(), 0440);
  indexer::LibraryWarnings warnings;
  // C3 A9 is one accented letter in UTF-8. This line brings up two texts, the second of which is
  // the shell command that converts the library.
  warnings.check(1, "caf\xC3\xA9\n", false);
  const auto texts = warnings.texts(data);
  ASSERT_EQ(texts.size(), 2u);
  const auto converted = test_support::run({"/bin/sh", "-c", "umask 022 && " + texts[1]});
  ASSERT_EQ(converted.status, 0) << texts[1] << converted.err;
  const struct stat st = stat_of(data);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, user->gid());
  EXPECT_EQ(st.st_mode & 07777, 0440u);
  // The accented letter shrinks from two bytes to one, so the first message takes five bytes and
  // the second starts at 5 in the index checked below.
  EXPECT_EQ(read_file(data), "caf\x82\ntwo\n");
  // The account reads the data through its group and can make the index because the folder is its
  // own.
  const auto indexed = run_as_user(lib + "/x");
  EXPECT_EQ(indexed.status, indexer::kExitOk) << indexed.out;
  EXPECT_EQ(read_file(lib + "/x.glx"), expected_index({0, 5}));
  EXPECT_EQ(test_support::entries(lib), (std::vector<std::string>{"x.gld", "x.glx"}));
}

TEST_F(TwoAccounts, AnOwnerThatCannotBeKeptIsNamedAfterTheSummary) {
  const std::string lib = folder("lib", user->uid(), 0755);
  // The second account may not give files to root, so a replaced index cannot keep this owner. The
  // mode can still be kept, and 0666 is more than a usual umask would leave.
  make_file(lib + "/x.glx", "the old index", 0, 0, 0666);
  make_file(lib + "/x.gld", "one\ntwo\n", user->uid(), user->gid(), 0644);
  const auto exit = run_as_user(lib + "/x");
  EXPECT_EQ(exit.status, indexer::kExitOk) << exit.out;
  const std::string said = flowed(exit.out);
  const std::size_t summary = said.find("Summary: 2 messages indexed");
  const std::size_t notice =
      said.find("The old index's owner (user 0, group 0) could not be kept: the new one belongs to user " +
                std::to_string(user->uid()) + ", group " + std::to_string(user->gid()) + ".");
  EXPECT_NE(notice, std::string::npos) << exit.out;
  // A missing summary gives npos, the largest value, so this fails for it as well as for the wrong
  // order.
  EXPECT_LT(summary, notice) << exit.out;
  const struct stat st = stat_of(lib + "/x.glx");
  EXPECT_EQ(st.st_uid, user->uid());
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(read_file(lib + "/x.glx"), expected_index({0, 4}));
}

TEST_F(TwoAccounts, AnIndexItCannotWriteIsReplacedInAFolderItCanAsMvWould) {
  // The package's library: the folder the sysop's group may write, the index root's and read-only.
  const std::string lib = folder("lib", 0, 02775);
  // folder gives root's folders group 0, so the group is changed here. The mode is set again
  // because a change of owner or group may clear the set-group-ID bit, which makes new files take
  // the folder's group.
  ASSERT_EQ(::chown(lib.c_str(), 0, user->gid()), 0);
  ASSERT_EQ(::chmod(lib.c_str(), 02775), 0);
  // The account may only read this index. Replacing it takes write permission on the folder, which
  // the group has, and not on the file.
  make_file(lib + "/x.glx", "the old index", 0, user->gid(), 0644);
  make_file(lib + "/x.gld", "one\ntwo\n", user->uid(), user->gid(), 0644);
  const auto exit = run_as_user(lib + "/x");
  EXPECT_EQ(exit.status, indexer::kExitOk) << exit.out;
  EXPECT_EQ(read_file(lib + "/x.glx"), expected_index({0, 4}));
  const struct stat st = stat_of(lib + "/x.glx");
  EXPECT_EQ(st.st_uid, user->uid());
  // The group can be kept although the owner cannot, and so can the mode checked next.
  EXPECT_EQ(st.st_gid, user->gid());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(flowed(exit.out).find("The old index's owner (user 0, group " + std::to_string(user->gid()) +
                                  ") could not be kept"),
            std::string::npos)
      << exit.out;
  EXPECT_EQ(test_support::entries(lib), (std::vector<std::string>{"x.gld", "x.glx"}));
}

TEST_F(TwoAccounts, AFolderThatCannotBeWrittenIsNamedAsTheCause) {
  // The index itself is the user's and writable; its folder is not.
  const std::string lib = folder("lib", 0, 0755);
  // Being allowed to write the old index does not help: the new one is first made beside it, which
  // needs the folder.
  make_file(lib + "/x.glx", "the old index", user->uid(), user->gid(), 0644);
  make_file(lib + "/x.gld", "one\ntwo\n", user->uid(), user->gid(), 0644);
  const auto exit = run_as_user(lib + "/x");
  EXPECT_EQ(exit.status, indexer::kExitFailure);
  EXPECT_NE(flowed(exit.out).find("Cannot create the index file " + lib +
                                  "/x.glx: no temporary file can be made "
                                  "beside it in " +
                                  lib + "/ (" + std::strerror(EACCES) +
                                  "); the folder must be writable, as the index is replaced whole"),
            std::string::npos)
      << exit.out;
  // The failure comes before the old index is touched, so its bytes stay as they were and no
  // temporary file is left.
  EXPECT_EQ(read_file(lib + "/x.glx"), "the old index");
  EXPECT_EQ(test_support::entries(lib), (std::vector<std::string>{"x.gld", "x.glx"}));
}

}  // namespace
}  // namespace indexer_test
