// Watching a node from the sysop's own terminal (a tmux pane): the node's
// screen at once, then live, until a key or the end of the call, and the
// terminal as it was before.
#include <gtest/gtest.h>

#include <signal.h>

#include "node_server.h"

namespace e2e {
namespace {

class ConsoleSpy : public TerminalTest {
 protected:
  Scratch scratch;
  Library library{scratch};
  const std::string control = scratch / "control";
};

TEST_F(ConsoleSpy, TheSysopSeesTheNodesScreenLiveUntilAKeyAndGetsTheTerminalBack) {
  NodeServer server(scratch, library, 2, {"--control", control});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();

  const Tmux tmux(scratch.path());
  const Pane watching_ann(tmux, "ann", {built("pbhost"), "--control", control, "spy", "1"});
  const Pane watching_bob(tmux, "bob", {built("pbhost"), "--control", control, "spy", "2"});
  ASSERT_TRUE(watching_ann.wait_started());
  ASSERT_TRUE(tmux.wait_for("ann", "Welcome, Ann!")) << tmux.text("ann");
  EXPECT_TRUE(tmux.shows("ann", "Node 1 of 2")) << tmux.text("ann");
  ASSERT_TRUE(tmux.wait_for("bob", "Welcome, Bob!")) << tmux.text("bob");

  // Live, and read-only: what the sysop types is not the caller's.
  ann.send("b");
  EXPECT_TRUE(tmux.wait_for("ann", "You chose Bulletins")) << tmux.text("ann");
  EXPECT_TRUE(server.wait_log("spy node=1")) << server.log();
  tmux.type("ann", "f");
  EXPECT_TRUE(watching_ann.wait_ended()) << tmux.text("ann");
  EXPECT_EQ(watching_ann.exit_status(), 0);
  EXPECT_TRUE(tmux.shows("ann", "Stopped watching node 1.")) << tmux.text("ann");
  watching_ann.expect_terminal_restored();
  ann.pump(300);
  EXPECT_FALSE(ann.shows("You chose File areas")) << ann.text();
  EXPECT_TRUE(server.wait_log("spy-end node=1")) << server.log();

  // Killed while watching: the terminal still comes back.
  const Pane killed(tmux, "killed", {built("pbhost"), "--control", control, "spy", "1"});
  ASSERT_TRUE(killed.wait_started());
  ASSERT_TRUE(tmux.wait_for("killed", "Welcome, Ann!")) << tmux.text("killed");
  ASSERT_EQ(::kill(killed.pid(), SIGTERM), 0);
  EXPECT_TRUE(killed.wait_ended()) << tmux.text("killed");
  EXPECT_EQ(killed.exit_status(), 128 + SIGTERM);
  killed.expect_terminal_restored();
  EXPECT_TRUE(wait_until([&] {
    const std::string log = server.log();
    std::size_t ends = 0;
    for (std::size_t at = 0; (at = log.find("spy-end node=1", at)) != std::string::npos; ++at) ++ends;
    return ends == 2;
  })) << server.log();

  // The call ends while the sysop watches.
  bob.send("q");
  EXPECT_TRUE(watching_bob.wait_ended()) << tmux.text("bob");
  EXPECT_TRUE(tmux.shows("bob", "The call on node 2 has ended.")) << tmux.text("bob");
  watching_bob.expect_terminal_restored();
  EXPECT_NE(server.log().find("by=\"root (uid 0, pid "), std::string::npos) << server.log();
}

}  // namespace
}  // namespace e2e
