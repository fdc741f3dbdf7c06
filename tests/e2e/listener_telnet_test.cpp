// Callers with Debian's own telnet client in real terminals (tmux): the
// log-on, the menu and the moving marquee, messages and hang-up requests
// between two callers, and the client seeing the line closed.
#include <gtest/gtest.h>

#include <memory>

#include "accounts_support.h"
#include "client_callers.h"

namespace e2e {
namespace {

class ListenerTelnet : public ClientCallerTest {
 protected:
  ListenerTelnet() : ClientCallerTest({"/usr/bin/telnet"}, "the telnet client", "telnet") {}

  std::unique_ptr<Pane> call(const Tmux& tmux, const std::string& session, const NodeServer& server) {
    return std::make_unique<Pane>(
        tmux, session, std::vector<std::string>{"/usr/bin/telnet", "127.0.0.1", std::to_string(server.port())});
  }

  bool log_on(const Tmux& tmux, const std::string& session, const std::string& name) {
    if (!tmux.wait_for(session, "What is your name?")) return false;
    tmux.type(session, name);
    tmux.key(session, "Enter");
    return tmux.wait_for(session, "Select an option");
  }
  // On a board with accounts: the name, then its password.
  bool log_on(const Tmux& tmux, const std::string& session, const std::string& name, const std::string& password) {
    if (!tmux.wait_for(session, "What is your name?")) return false;
    tmux.type(session, name);
    tmux.key(session, "Enter");
    if (!tmux.wait_for(session, "Password:")) return false;
    tmux.type(session, password);
    tmux.key(session, "Enter");
    return tmux.wait_for(session, "Select an option");
  }
};

TEST_F(ListenerTelnet, ACallerLogsOnSeesTheMarqueeUsesTheMenuAndQuits) {
  NodeServer server(scratch, library, 2, {"--charset", "utf8"});
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  const auto ann = call(tmux, "ann", server);
  ASSERT_TRUE(log_on(tmux, "ann", "Ann")) << tmux.text("ann");
  EXPECT_TRUE(tmux.shows("ann", "Welcome, Ann!")) << tmux.text("ann");

  ASSERT_NO_FATAL_FAILURE(expect_band_moves(tmux, "ann"));

  tmux.type("ann", "b");
  EXPECT_TRUE(tmux.wait_for("ann", "You chose Bulletins")) << tmux.text("ann");
  tmux.type("ann", "q");
  EXPECT_TRUE(tmux.wait_for("ann", "Connection closed by foreign host.")) << tmux.text("ann");
  EXPECT_TRUE(ann->wait_ended()) << tmux.text("ann");
  EXPECT_TRUE(server.wait_log("user=\"Ann\" duration=")) << server.log();
  EXPECT_NE(server.log().find("why=quit"), std::string::npos) << server.log();
}

TEST_F(ListenerTelnet, AMessageReachesTheOtherCallerAndASysopsHangUpRequestDropsThem) {
  // Ann's account is at the sysop's level; Bob's is an ordinary one.
  ASSERT_TRUE(make_account(scratch, "Ann", "ann's own pass", 255));
  ASSERT_TRUE(make_account(scratch, "Bob", "bob's own pass"));
  NodeServer server(scratch, library, 2, {"--charset", "utf8", "--users", users_store(scratch)});
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  const auto ann = call(tmux, "ann", server);
  ASSERT_TRUE(log_on(tmux, "ann", "ann", "ann's own pass")) << tmux.text("ann");
  const auto bob = call(tmux, "bob", server);
  ASSERT_TRUE(log_on(tmux, "bob", "Bob", "bob's own pass")) << tmux.text("bob");
  ASSERT_TRUE(tmux.wait_for("ann", "Bob has logged on to node 2.")) << tmux.text("ann");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");

  ASSERT_NO_FATAL_FAILURE(send_message(tmux, "ann", 2, "Hello Bob, are you there?"));
  ASSERT_TRUE(tmux.wait_for("bob", "You have a message from:  Ann")) << tmux.text("bob");
  EXPECT_TRUE(tmux.shows("bob", "Hello Bob, are you there?")) << tmux.text("bob");
  tmux.key("bob", "Enter");
  ASSERT_TRUE(tmux.wait_for("bob", "Select an option")) << tmux.text("bob");

  tmux.type("ann", "h");
  ASSERT_TRUE(tmux.wait_for("ann", "Ask which node to hang up?")) << tmux.text("ann");
  tmux.type("ann", "2");
  tmux.key("ann", "Enter");
  EXPECT_TRUE(tmux.wait_for("ann", "Asked node 2 to hang up.")) << tmux.text("ann");
  EXPECT_TRUE(tmux.wait_for("bob", "***SHUTTING DOWN***")) << tmux.text("bob");
  // The client's line may wrap where the hang-up screen left the cursor.
  EXPECT_TRUE(bob->wait_ended()) << tmux.text("bob");
  EXPECT_TRUE(tmux.shows("bob", "foreign host.")) << tmux.text("bob");
  EXPECT_TRUE(server.wait_log("user=\"Bob\" duration=")) << server.log();
  EXPECT_NE(server.log().find("why=hangup-request"), std::string::npos) << server.log();
  EXPECT_NE(server.log().find("hangup node=2 by=\"Ann on node 1\""), std::string::npos) << server.log();
  // Ann hears of it, and goes on.
  EXPECT_TRUE(tmux.wait_for("ann", "Bob has logged off of node 2.")) << tmux.text("ann");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  tmux.type("ann", "f");
  EXPECT_TRUE(tmux.wait_for("ann", "You chose File areas")) << tmux.text("ann");
}

}  // namespace
}  // namespace e2e
