// One board on two listeners, one of which sees the shared folder through
// a mount that is taken away under it (umount -l) and put back, as a
// network mount is lost: the sysop's log says so once and once again when
// it is over, the callers there are told in one plain sentence, and the
// other machine's callers hear of no log-off that did not happen.
// Root only (a bind mount); CI runs as root, so there it must run.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "node_server.h"

namespace e2e {
namespace {

constexpr auto kBoardScan = std::chrono::milliseconds(2500);

// A bind mount removed with everything above it, whatever the test did.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : from_(from), to_(to) { mount(); }
  ~BindMount() { take_away(); }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mount() { return mounted_ = ::mount(from_.c_str(), to_.c_str(), nullptr, MS_BIND, nullptr) == 0; }
  void take_away() {
    if (mounted_) ::umount2(to_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  bool mounted() const { return mounted_; }

 private:
  std::string from_, to_;
  bool mounted_ = false;
};

int count_of(const std::string& text, const std::string& word) {
  int count = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(LostMount, IsLoggedOnceTheCallersThereAreToldAndNoLogOffIsAnnounced) {
  if (::geteuid() != 0) {
    if (std::getenv("CI")) FAIL() << "CI runs as root";
    GTEST_SKIP() << "a bind mount needs root";
  }
  Scratch scratch;
  Library library{scratch};
  library.more_pex_args = {"-d", "10"};
  const std::string board = scratch.str() + "/board", view = scratch.str() + "/alpha-view";
  ASSERT_EQ(::mkdir(board.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((board + "/ev").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);
  BindMount mount(board, view);
  ASSERT_TRUE(mount.mounted());

  NodeServer alpha(scratch, library, 2,
                   {"--nodes", "1-2", "--board-nodes", "4", "--machine", "alpha", "--drive", "G=" + view + "/ev",
                    "--status-listen", "127.0.0.1:0"},
                   "alpha.log");
  NodeServer beta(scratch, library, 4, {"--nodes", "3-4", "--machine", "beta", "--drive", "G=" + board + "/ev"},
                  "beta.log");
  ASSERT_TRUE(alpha.started()) << alpha.log();
  ASSERT_TRUE(beta.started()) << beta.log();
  RawCaller bo(beta.port());
  ASSERT_TRUE(bo.log_on("Bo")) << bo.text();
  std::this_thread::sleep_for(kBoardScan);
  RawCaller ann(alpha.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  ASSERT_TRUE(bo.wait_for("Ann has logged on to node 1.")) << bo.text();
  bo.send("\r");

  mount.take_away();
  ASSERT_TRUE(alpha.wait_log("problem about=shared-folder")) << alpha.log();
  ann.send("\r");
  EXPECT_TRUE(ann.wait_for("Messages to other nodes are not available just now.")) << ann.text();
  EXPECT_FALSE(ann.shows("No valid")) << ann.text();
  std::this_thread::sleep_for(std::chrono::seconds(6));  // tried at every scan meanwhile
  ASSERT_TRUE(mount.mount());
  ASSERT_TRUE(alpha.wait_log("problem-ended about=shared-folder")) << alpha.log();
  EXPECT_EQ(count_of(alpha.log(), " problem "), 1) << alpha.log();
  EXPECT_EQ(count_of(alpha.log(), "problem-ended"), 1) << alpha.log();
  EXPECT_EQ(alpha.log().find("pbhost: "), std::string::npos) << "every line stamped:\n" << alpha.log();
  // The scroller is back without a key.
  for (int waited = 0; waited < 50 && ann.shows("not available just now"); ++waited) ann.pump(200);
  EXPECT_FALSE(ann.shows("not available just now")) << ann.text();
  std::this_thread::sleep_for(kBoardScan);
  EXPECT_FALSE(bo.shows("has logged off")) << bo.text();

  // Ann's one log-off is Bo's to hear once.
  ann.send("q");
  ASSERT_TRUE(bo.wait_for("Ann has logged off of node 1.")) << bo.text();
  EXPECT_EQ(count_of(beta.log() + alpha.log(), "why=unannounced"), 0) << beta.log();
}

TEST(LostMount, AListenerThatCannotWriteTheFolderRefusesToStart) {
  if (::geteuid() != 0) {
    if (std::getenv("CI")) FAIL() << "CI runs as root";
    GTEST_SKIP() << "a read-only bind mount needs root";
  }
  Scratch scratch;
  Library library{scratch};
  const std::string board = scratch.str() + "/board", view = scratch.str() + "/ro-view";
  ASSERT_EQ(::mkdir(board.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((board + "/ev").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((board + "/ev/nodes").c_str(), 0770), 0);
  ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);
  BindMount mount(board, view);
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

  NodeServer alpha(scratch, library, 2, {"--drive", "G=" + view + "/ev"}, "alpha.log");
  EXPECT_FALSE(alpha.started());
  const std::string log = alpha.log();
  EXPECT_NE(log.find("Z problem about=start detail=\"cannot write in " + view + "/ev/: Read-only file system\"\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count_of(log, "\n"), 1) << log;
}

}  // namespace
}  // namespace e2e
