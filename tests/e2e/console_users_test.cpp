// The sysop's users commands through the console of a running board.
#include <gtest/gtest.h>

#include "tests/e2e/accounts_support.h"
#include "tests/e2e/node_server.h"

namespace e2e {
namespace {

class ConsoleUsers : public ::testing::Test {
 protected:
  Exit command(const std::vector<std::string>& words, const std::string& input = "") const {
    std::vector<std::string> args{"--control", control};
    args.insert(args.end(), words.begin(), words.end());
    return run_pbhost(scratch, args, input);
  }

  Scratch scratch;
  Library library{scratch};
  const std::string control = scratch / "control";
};

TEST_F(ConsoleUsers, TheSysopMakesAnAccountAndADeleteEndsItsCallFirst) {
  NodeServer server(scratch, library, 2, {"--control", control, "--users", users_store(scratch)});
  ASSERT_TRUE(server.started()) << server.log();
  const auto made = command({"users", "add", "Ann", "--level", "255"}, "correct horse\n");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Made Ann at level 255.\n");
  EXPECT_TRUE(server.wait_log("users user=\"Ann\" by=\"root (uid 0, pid ")) << server.log();
  EXPECT_EQ(server.log().find("horse"), std::string::npos) << "the password is never logged: " << server.log();

  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann", "correct horse")) << ann.text();
  EXPECT_TRUE(ann.shows("[H] Ask a node to hang up")) << ann.text();
  const auto who = command({"who"});
  EXPECT_NE(who.out.find("Accounts: 1\nLog-ons: 1 ok, 0 wrong-password, 0 locked, 0 new-user, 0 store-down\n"),
            std::string::npos)
      << who.out;

  const auto deleted = command({"users", "delete", "ann"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_TRUE(ann.wait_closed()) << ann.text();
  EXPECT_TRUE(server.wait_log("why=hangup-request")) << server.log();
  EXPECT_NE(server.log().find("command=delete"), std::string::npos) << server.log();
  EXPECT_NE(command({"who"}).out.find("Accounts: 0\n"), std::string::npos);

  // Refusals come back as the sysop's errors; nothing is asked for a wrong command.
  const auto refused = command({"users", "add", " Bob"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("neither starts nor ends with a blank"), std::string::npos) << refused.err;
  const auto missing = command({"users", "level", "Bob", "10"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pbhost: There is no account Bob.\n");
}

TEST_F(ConsoleUsers, ABoardWithoutAStoreSaysSo) {
  NodeServer server(scratch, library, 2, {"--control", control});
  ASSERT_TRUE(server.started()) << server.log();
  const auto listed = command({"users", "list"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "pbhost: this board has no accounts (start it with --users)\n");
  EXPECT_EQ(command({"who"}).out.find("Accounts"), std::string::npos);
}

}  // namespace
}  // namespace e2e
