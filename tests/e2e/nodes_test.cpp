// Two nodes of one BBS, each on its own terminal, talking through the
// shared event folder: log-on notice, a message, and a hang-up request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e_support.h"

namespace e2e {
namespace {

class E2eNodes : public TerminalTest {};

TEST_F(E2eNodes, NodeTwoMessagesNodeOneAndThenHangsItUp) {
  Scratch scratch;
  const Library library(scratch);
  const Tmux tmux(scratch.path());
  const std::string home1 = scratch / "node1", home2 = scratch / "node2";
  ::mkdir(home1.c_str(), 0755);
  ::mkdir(home2.c_str(), 0755);
  write_file(home1 + "/HANGUP.ASC", read_file(source_file("samples/HANGUP.ASC")));

  auto node = [&](int n, const std::string& home, const std::string& peer, std::vector<std::string> extra) {
    std::vector<std::string> argv{built("pbhost"), "--menu", "--charset",  "utf8", "--node",  std::to_string(n),
                                  "--nodes",       "2",      "--host-dir", home,   "--drive", "G=" + library.events,
                                  "--peer",        peer};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(built("glidran.pex"));
    const auto pex_args = library.pex_args();
    argv.insert(argv.end(), pex_args.begin(), pex_args.end());
    argv.insert(argv.end(), {"-d", "10"});
    return argv;
  };
  const Pane one(tmux, "n1", node(1, home1, "2=" + home2, {}));
  ASSERT_TRUE(tmux.wait_for("n1", "Select an option")) << tmux.text("n1");
  const Pane two(tmux, "n2", node(2, home2, "1=" + home1, {"--user", "Alice Example"}));

  // Node 2's caller logging on is node 1's first news.
  ASSERT_TRUE(tmux.wait_for("n1", "     Alice Example has logged on to node 2.")) << tmux.text("n1");
  EXPECT_TRUE(tmux.shows("n1", "Press <ENTER> to continue..."));
  tmux.key("n1", "Enter");
  ASSERT_TRUE(tmux.wait_for("n1", "Select an option")) << tmux.text("n1");

  ASSERT_TRUE(tmux.wait_for("n2", "Select an option")) << tmux.text("n2");
  tmux.type("n2", "M");
  ASSERT_TRUE(tmux.wait_for("n2", "Send a message to node:")) << tmux.text("n2");
  tmux.type("n2", "1");
  tmux.key("n2", "Enter");
  ASSERT_TRUE(tmux.wait_for("n2", "Message:")) << tmux.text("n2");
  tmux.type("n2", "Meet me in the file areas at eight");
  tmux.key("n2", "Enter");
  ASSERT_TRUE(tmux.wait_for("n2", "Message sent to node 1.")) << tmux.text("n2");

  ASSERT_TRUE(tmux.wait_for("n1", "     You have a message from:  Alice Example, on node 2.")) << tmux.text("n1");
  EXPECT_TRUE(tmux.shows("n1", "     Message:  Meet me in the file areas at eight"));
  tmux.key("n1", "Enter");
  ASSERT_TRUE(tmux.wait_for("n1", "Select an option")) << tmux.text("n1");

  tmux.type("n2", "H");
  ASSERT_TRUE(tmux.wait_for("n2", "Ask which node to hang up?")) << tmux.text("n2");
  tmux.type("n2", "1");
  tmux.key("n2", "Enter");
  ASSERT_TRUE(tmux.wait_for("n2", "Asked node 1 to hang up.")) << tmux.text("n2");

  ASSERT_TRUE(one.wait_ended()) << tmux.text("n1");
  EXPECT_EQ(one.exit_status(), 0);
  EXPECT_TRUE(tmux.shows("n1", "Thank you for calling.")) << tmux.text("n1");
  EXPECT_FALSE(file_exists(home1 + "/HANGUP.NOW"));
  one.expect_terminal_restored();

  // Node 2 logs off; its notice waits for a node 1 that is no longer there.
  tmux.type("n2", "Q");
  ASSERT_TRUE(two.wait_ended()) << tmux.text("n2");
  EXPECT_EQ(two.exit_status(), 0);
  two.expect_terminal_restored();
  EXPECT_EQ(entries(library.events), std::vector<std::string>{"LOGOFF2.1"});
}

}  // namespace
}  // namespace e2e
