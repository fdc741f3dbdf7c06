// One board served by two listeners on loopback that share the event
// folder (and the node folders), each with nodes of its own: callers meet
// across them as on one, and a listener killed with its nodes has its
// callers' log-offs said by its successor.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "accounts_support.h"
#include "node_server.h"

namespace e2e {
namespace {

// The listeners read each other's status every 2 seconds.
constexpr auto kBoardScan = std::chrono::milliseconds(2500);

std::vector<std::string> alpha_options() { return {"--nodes", "1-2", "--board-nodes", "4", "--machine", "alpha"}; }

void send_message(RawCaller& from, int node, const std::string& text) {
  from.send("m");
  ASSERT_TRUE(from.wait_for("Send a message to node:")) << from.text();
  from.send(std::to_string(node) + "\r");
  ASSERT_TRUE(from.wait_for("Message:")) << from.text();
  from.send(text + "\r");
  ASSERT_TRUE(from.wait_for("Message sent to node " + std::to_string(node) + ".")) << from.text();
}

void acknowledge(RawCaller& caller) {
  caller.send("\r");
  ASSERT_TRUE(caller.wait_for("Select an option")) << caller.text();
}

TEST(Board, TwoListenersSharingTheFolderServeOneBoard) {
  Scratch scratch;
  Library library{scratch};
  library.more_pex_args = {"-d", "10"};  // short passes: notices come between them
  auto alpha = std::make_unique<NodeServer>(scratch, library, 2, alpha_options(), "alpha.log");
  // Dee is a sysop: her account's level gives her the menu's H.
  ASSERT_TRUE(make_account(scratch, "Dee", "dee's own pass", 255));
  NodeServer beta(scratch, library, 4, {"--nodes", "3-4", "--machine", "beta", "--users", users_store(scratch)},
                  "beta.log");
  ASSERT_TRUE(alpha->started()) << alpha->log();
  ASSERT_TRUE(beta.started()) << beta.log();

  RawCaller dee(beta.port());
  ASSERT_TRUE(dee.log_on("Dee", "dee's own pass")) << dee.text();
  EXPECT_TRUE(dee.shows("Node 3 of 4")) << dee.text();
  std::this_thread::sleep_for(kBoardScan);
  RawCaller ann(alpha->port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  EXPECT_TRUE(ann.shows("Node 1 of 4")) << ann.text();
  ASSERT_TRUE(dee.wait_for("Ann has logged on to node 1.")) << dee.text();
  acknowledge(dee);

  // Each node list shows the whole board.
  std::this_thread::sleep_for(kBoardScan);
  for (RawCaller* viewer : {&ann, &dee}) {
    viewer->send("w");
    ASSERT_TRUE(viewer->wait_for("2 of 4 nodes in use.")) << viewer->text();
    EXPECT_TRUE(viewer->shows(viewer == &ann ? "Node 1    Ann (you)" : "Node 1    Ann")) << viewer->text();
    EXPECT_TRUE(viewer->shows(viewer == &dee ? "Node 3    Dee (you)" : "Node 3    Dee")) << viewer->text();
    viewer->send(" ");
    ASSERT_TRUE(viewer->wait_for("Select an option")) << viewer->text();
  }

  send_message(dee, 1, "Hello from beta");
  ASSERT_TRUE(ann.wait_for("You have a message from:  Dee, on node 3.")) << ann.text();
  EXPECT_TRUE(ann.shows("Hello from beta")) << ann.text();
  acknowledge(ann);
  send_message(ann, 3, "And back from alpha");
  ASSERT_TRUE(dee.wait_for("You have a message from:  Ann, on node 1.")) << dee.text();
  acknowledge(dee);

  // Alpha and its nodes die at once: nobody says Ann's log-off but the next alpha.
  ::kill(-alpha->pid(), SIGKILL);
  EXPECT_TRUE(ann.wait_closed());
  alpha.reset();
  NodeServer next_alpha(scratch, library, 2, alpha_options(), "alpha2.log");
  ASSERT_TRUE(next_alpha.started()) << next_alpha.log();
  EXPECT_TRUE(dee.wait_for("Ann has logged off of node 1.")) << dee.text();
  EXPECT_NE(next_alpha.log().find("logoff node=1 peer=127.0.0.1:"), std::string::npos) << next_alpha.log();
  EXPECT_NE(next_alpha.log().find("why=unannounced"), std::string::npos) << next_alpha.log();
  acknowledge(dee);

  // A hang-up request reaches a node of the other listener.
  RawCaller bo(next_alpha.port());
  ASSERT_TRUE(bo.log_on("Bo")) << bo.text();
  ASSERT_TRUE(dee.wait_for("Bo has logged on to node 1.")) << dee.text();
  acknowledge(dee);
  dee.send("h");
  ASSERT_TRUE(dee.wait_for("Ask which node to hang up?")) << dee.text();
  dee.send("1\r");
  EXPECT_TRUE(dee.wait_for("Asked node 1 to hang up.")) << dee.text();
  EXPECT_TRUE(bo.wait_closed());
  EXPECT_TRUE(next_alpha.wait_log("why=hangup-request")) << next_alpha.log();
  EXPECT_TRUE(dee.wait_for("Bo has logged off of node 1.")) << dee.text();
}

TEST(Board, AListenerRefusesNodesThatAnotherServes) {
  Scratch scratch;
  Library library{scratch};
  NodeServer alpha(scratch, library, 2, alpha_options(), "alpha.log");
  ASSERT_TRUE(alpha.started()) << alpha.log();
  struct Case {
    std::vector<std::string> options;
    const char* said;
  };
  const Case cases[] = {
      {{"--nodes", "2-3", "--machine", "gamma"},
       "node 2 is served by the listener on machine alpha, whose nodes 1-2 overlap nodes 2-3"},
      {{"--nodes", "1", "--machine", "alpha"}, "node 1 is served by the listener on this machine (pid "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    NodeServer other(scratch, library, 4, c.options, "other.log");
    EXPECT_FALSE(other.started());
    EXPECT_NE(other.log().find(c.said), std::string::npos) << other.log();
  }
  // Nodes of their own are fine.
  NodeServer gamma(scratch, library, 4, {"--nodes", "3-4", "--machine", "gamma"}, "gamma.log");
  EXPECT_TRUE(gamma.started()) << gamma.log();
}

}  // namespace
}  // namespace e2e
