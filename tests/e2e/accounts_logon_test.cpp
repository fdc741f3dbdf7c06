// A board with accounts, called over telnet: sign-up, log-on, wrong
// passwords to the lock, sysop rights from the level, a store that fails.
#include <gtest/gtest.h>

#include "tests/e2e/accounts_support.h"
#include "tests/e2e/node_server.h"
#include "tests/support/http_client.h"
#include "tests/support/postgres_server.h"

namespace e2e {
namespace {

// Each test starts its own server on its own scratch directory, drives it as a caller would, and
// checks the caller's screen, the server's log and, in some tests, the store as pbhost's users
// commands show it. The server may finish its work after the line has closed, so wait_log() is
// used where a later check depends on that work.
class AccountsLogon : public ::testing::Test {
 protected:
  // The store's option goes in front of the test's own. Its path comes from the same scratch
  // directory that the pbhost commands in these tests use, so they work on the store the server
  // has.
  std::vector<std::string> with_store(std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {"--users", users_store(scratch)});
    return extra;
  }
  // Typed at the prompt that is there; false when it never came.
  static bool answer(RawCaller& caller, const std::string& prompt, const std::string& text) {
    // Waiting for the prompt keeps the dialogue in step. Tests wrap this call in ASSERT_TRUE, so a
    // prompt that never comes stops them there and prints the screen.
    if (!caller.wait_for(prompt)) return false;
    caller.send(text + "\r");
    return true;
  }

  Scratch scratch;
  // Must stay below scratch: members are built in the order they are declared, and this one takes
  // scratch.
  Library library{scratch};
};

TEST_F(AccountsLogon, ANewCallerSignsUpAndIsKnownTheNextTime) {
  NodeServer server(scratch, library, 2, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  {
    RawCaller ann(server.port());
    ASSERT_TRUE(answer(ann, "What is your name?", "Ann Smith")) << ann.text();
    ASSERT_TRUE(ann.wait_for("Ann Smith is new here. Sign up under that name? (Y/N)")) << ann.text();
    // A single key without Enter, unlike names and passwords, which answer() ends with a CR.
    ann.send("y");
    // Five characters, under the least of 8: the sign-up asks the same question again instead of
    // ending the call.
    ASSERT_TRUE(answer(ann, "Choose a password (8 to 128 characters):", "short")) << ann.text();
    ASSERT_TRUE(ann.wait_for("A password has 8 to 128 characters.")) << ann.text();
    ASSERT_TRUE(answer(ann, "Choose a password (8 to 128 characters):", "correct horse")) << ann.text();
    ASSERT_TRUE(answer(ann, "The same password again:", "correct horse")) << ann.text();
    ASSERT_TRUE(ann.wait_for("Select an option")) << ann.text();
    EXPECT_TRUE(ann.shows("Ann Smith")) << ann.text();
    ann.send("q");
    EXPECT_TRUE(ann.wait_closed());
  }
  EXPECT_TRUE(server.wait_log("signup peer=127.0.0.1")) << server.log();
  EXPECT_NE(server.log().find("user=\"Ann Smith\""), std::string::npos) << server.log();

  // Known now: any case finds the account, which shows under its own name.
  RawCaller again(server.port());
  ASSERT_TRUE(answer(again, "What is your name?", "aNN sMITH")) << again.text();
  ASSERT_TRUE(again.wait_for("Password:")) << again.text();
  // Sent without Enter, so that the stars, one for each of the 13 characters, can be checked
  // before the log-on moves on.
  again.send("correct horse");
  // Never echoed: a star a key.
  EXPECT_TRUE(again.wait_for("Password: *************")) << again.text();
  EXPECT_FALSE(again.shows("horse")) << again.text();
  EXPECT_FALSE(again.shows("is new here")) << again.text();
  again.send("\r");
  ASSERT_TRUE(again.wait_for("Select an option")) << again.text();
  again.send("w");
  ASSERT_TRUE(again.wait_for("Ann Smith (you)")) << again.text();
  EXPECT_FALSE(again.shows("aNN")) << again.text();
  // Covers both calls: the password typed at sign-up and the one typed at log-on.
  EXPECT_EQ(server.log().find("horse"), std::string::npos) << server.log();
}

// The sysop types UTF-8, a caller's terminal sends CP437: one password.
TEST_F(AccountsLogon, APasswordBeyondAsciiSetByTheSysopIsTheOneTheCallerTypes) {
  // Ten bytes for eight characters: ä is C3 A4 in UTF-8 but 84 in CP437, and ö is C3 B6 but 94.
  // Compared as raw bytes the two would never match, so the log-on has to bring them to one form.
  ASSERT_TRUE(make_account(scratch, "Ann", "p\xC3\xA4ssw\xC3\xB6rd"));  // pässwörd
  NodeServer server(scratch, library, 2, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  EXPECT_TRUE(ann.log_on("Ann", "p\x84ssw\x94rd")) << ann.text();
}

TEST_F(AccountsLogon, ThreeWrongPasswordsEndTheCallAndFiveLockTheAccount) {
  ASSERT_TRUE(make_account(scratch, "Bob", "right password"));
  NodeServer server(scratch, library, 2, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  {
    RawCaller bob(server.port());
    ASSERT_TRUE(answer(bob, "What is your name?", "Bob")) << bob.text();
    // The third failure ends this call, but the account's own count goes on from 3, so two more in
    // the next call reach the five that lock it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(answer(bob, "Password:", "wrong " + std::to_string(i))) << bob.text();
    EXPECT_TRUE(bob.wait_for("Wrong password, three times: goodbye.")) << bob.text();
    EXPECT_TRUE(bob.wait_closed());
  }
  EXPECT_TRUE(server.wait_log("why=logon-refused")) << server.log();
  std::string locked_screen;
  {
    RawCaller bob(server.port());
    ASSERT_TRUE(answer(bob, "What is your name?", "bob")) << bob.text();
    ASSERT_TRUE(answer(bob, "Password:", "wrong 3")) << bob.text();
    ASSERT_TRUE(answer(bob, "Password:", "wrong 4")) << bob.text();
    // The fifth failure in all locks the account, so this call ends after two tries instead of
    // three.
    EXPECT_TRUE(bob.wait_for("This log-on is refused for a while: please call again later.")) << bob.text();
    EXPECT_TRUE(bob.wait_closed());
  }
  // Locked: the right password does not help, and the caller reads the same sentence.
  {
    RawCaller bob(server.port());
    ASSERT_TRUE(answer(bob, "What is your name?", "Bob")) << bob.text();
    ASSERT_TRUE(answer(bob, "Password:", "right password")) << bob.text();
    EXPECT_TRUE(bob.wait_for("This log-on is refused for a while: please call again later.")) << bob.text();
    EXPECT_FALSE(bob.shows("Select an option"));
    EXPECT_TRUE(bob.wait_closed());
  }
  const auto log = server.log();
  std::size_t failed = 0;
  for (auto at = log.find("logon-failed"); at != std::string::npos; at = log.find("logon-failed", at + 1)) ++failed;
  // 3 + 2 wrong passwords, and the right one tried on the locked account, which counts as a
  // failure in the log too.
  EXPECT_EQ(failed, 6u) << log;
  EXPECT_NE(log.find("logon-failed peer=127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("user=\"Bob\" why=wrong-password"), std::string::npos) << log;
  EXPECT_NE(log.find("why=locked"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong 4"), std::string::npos) << log;

  // The sysop lets Bob in again.
  const auto unlocked = run({built("pbhost"), "--users", users_store(scratch), "users", "unlock", "Bob"});
  ASSERT_EQ(unlocked.status, 0) << unlocked.err;
  RawCaller bob(server.port());
  EXPECT_TRUE(bob.log_on("Bob", "right password")) << bob.text();
}

// A guesser from one address: each wrong password is one more call toward
// the address's block; the metrics count log-ons by result.
TEST_F(AccountsLogon, FailedLogOnsCountTowardTheAddressBlockAndInTheMetrics) {
  // Two accounts, so that each gets three wrong passwords: six on one would pass the five that
  // lock it, and the count of wrong-password results below would no longer be 6.
  ASSERT_TRUE(make_account(scratch, "Bob", "right password"));
  ASSERT_TRUE(make_account(scratch, "Cy", "right password"));
  // Five calls from one address are allowed in 300 seconds. Port 0 lets the system choose the
  // status port, which status_port() then gives.
  NodeServer server(scratch, library, 2,
                    with_store({"--rate-connects", "5", "--rate-seconds", "300", "--status-listen", "127.0.0.1:0"}));
  ASSERT_TRUE(server.started()) << server.log();
  {
    RawCaller bob(server.port(), "127.0.0.9");
    ASSERT_TRUE(bob.log_on("Bob", "right password")) << bob.text();
    bob.send("q");
    EXPECT_TRUE(bob.wait_closed());
  }
  // The first call counts 1 + 3 = 4. The second connects as the 5th, and its first wrong password
  // is the 6th, past the limit. It still gets its three tries, then ends with why=failed-logons,
  // and the next call from this address is refused as it connects.
  for (int call = 0; call < 2; ++call) {  // 1 + 3 calls' worth, twice: the block starts at the sixth
    RawCaller guesser(server.port(), "127.0.0.7");
    ASSERT_TRUE(answer(guesser, "What is your name?", call == 0 ? "Bob" : "Cy")) << guesser.text();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(answer(guesser, "Password:", "wrong")) << guesser.text();
    EXPECT_TRUE(guesser.wait_closed());
    ASSERT_TRUE(server.wait_log(call == 0 ? "why=logon-refused" : "why=failed-logons")) << server.log();
  }
  RawCaller refused(server.port(), "127.0.0.7");
  EXPECT_TRUE(refused.wait_for("Too many calls from your address")) << refused.text();
  RawCaller other(server.port(), "127.0.0.8");
  EXPECT_TRUE(other.wait_for("What is your name?")) << other.text();

  const std::string page = test_support::http_get(server.status_port(), "/metrics").body;
  for (const char* line : {"glidran_logons_total{result=\"ok\"} 1", "glidran_logons_total{result=\"wrong-password\"} 6",
                           "glidran_accounts 2", "glidran_blocked_address_groups 1"}) {
    // The newline on either side asks for a whole line, so that a count of 1 is not found in 10 or
    // 12.
    EXPECT_NE(page.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << page;
  }
}

TEST_F(AccountsLogon, NoSignUpTakesASysopsNameOrAnyNameWhenTheBoardTakesNoNewCallers) {
  write_file(scratch / "board.ini", "[BOARD]\r\nNEW_USERS=no\r\n");
  for (const bool new_users : {true, false}) {
    auto extra = with_store({"--sysop", "Sam"});
    if (!new_users) extra.insert(extra.end(), {"--board-ini", scratch.file("board.ini")});
    // Each round's server has its own log, so the why=no-such-name looked for below cannot come
    // from the round before.
    NodeServer server(scratch, library, 2, extra, new_users ? "open.log" : "closed.log");
    ASSERT_TRUE(server.started()) << server.log();
    for (const char* name : {"SAM", "Nobody"}) {
      // With sign-up open, Nobody would be offered an account instead of a password prompt, so
      // only the sysop's name is tried.
      if (new_users && std::string(name) == "Nobody") continue;
      RawCaller caller(server.port());
      ASSERT_TRUE(answer(caller, "What is your name?", name)) << caller.text();
      // Asked for a password like any known name: the prompt says nothing of who exists.
      ASSERT_TRUE(answer(caller, "Password:", "a guess at it")) << caller.text();
      EXPECT_TRUE(caller.wait_for("Wrong password.")) << caller.text();
      EXPECT_FALSE(caller.shows("is new here")) << caller.text();
    }
    // The caller reads the same words as after a wrong password; only the log says that no such
    // account exists.
    EXPECT_TRUE(server.wait_log("why=no-such-name")) << server.log();
  }
}

TEST_F(AccountsLogon, SysopRightsComeFromTheAccountNeverFromATypedName) {
  ASSERT_TRUE(make_account(scratch, "Sam", "sysop's own pass", 255));
  ASSERT_TRUE(make_account(scratch, "Dee", "dee's own pass", 10));
  ASSERT_TRUE(make_account(scratch, "Ann", "ann's own pass", 254));
  // Two ways lead to sysop rights: Sam has level 255, while Dee has only 10 but is named by
  // --sysop. Ann, one level short and not named, gets none.
  NodeServer server(scratch, library, 3, with_store({"--sysop", "Dee"}));
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller sam(server.port());
  ASSERT_TRUE(sam.log_on("sam", "sysop's own pass")) << sam.text();
  EXPECT_TRUE(sam.shows("[H] Ask a node to hang up")) << sam.text();
  RawCaller dee(server.port());
  ASSERT_TRUE(dee.log_on("Dee", "dee's own pass")) << dee.text();
  EXPECT_TRUE(dee.shows("[H] Ask a node to hang up")) << "--sysop names her account: " << dee.text();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann", "ann's own pass")) << ann.text();
  EXPECT_FALSE(ann.shows("[H]")) << "level 254 is below SYSOP_LEVEL 255: " << ann.text();
}

TEST_F(AccountsLogon, WithoutAStoreNoTypedNameIsASysop) {
  NodeServer server(scratch, library, 2, {"--sysop", "Sam"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller sam(server.port());
  ASSERT_TRUE(sam.wait_for("This board has no accounts: names are taken as typed.")) << sam.text();
  ASSERT_TRUE(sam.log_on("Sam")) << sam.text();
  EXPECT_FALSE(sam.shows("[H]")) << sam.text();
  // The option is refused as well as left off the menu, so pressing its key gains nothing.
  sam.send("h");
  EXPECT_TRUE(sam.wait_for("There is no option 'h' on this menu.")) << sam.text();
}

TEST_F(AccountsLogon, AStoreThatFailsDuringACallIsSaidAndTheNextCallWorks) {
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse"));
  NodeServer server(scratch, library, 2, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  const auto store = users_store(scratch);
  std::filesystem::rename(store, store + ".away");
  // The file is swapped by path under a running server. The call meets the damage only if the
  // server opens the store anew; a file opened once and kept would still be the old one.
  write_file(store, "the disk gave out here\n");
  {
    RawCaller ann(server.port());
    EXPECT_TRUE(ann.wait_for("Log-on is not available just now: please call again later.")) << ann.text();
    EXPECT_TRUE(ann.wait_closed());
  }
  EXPECT_TRUE(server.wait_log("about=users detail=")) << server.log();
  EXPECT_NE(server.log().find("file is not a database"), std::string::npos) << server.log();
  std::filesystem::rename(store + ".away", store);
  RawCaller ann(server.port());
  EXPECT_TRUE(ann.log_on("Ann", "correct horse")) << ann.text();
  // Nothing stored was lost.
  const auto shown = run({built("pbhost"), "--users", store, "users", "show", "Ann"});
  // The call that failed was not counted, while the one still open already is.
  EXPECT_NE(shown.out.find("calls:         1\n"), std::string::npos) << shown.out;
}

// A board across machines keeps its accounts on PostgreSQL: a server
// restarted while a caller is at the name prompt.
TEST_F(AccountsLogon, PostgresStoppedDuringACallIsSaidAndTheNextCallWorks) {
  test_support::PostgresServer postgres;
  if (!postgres.running()) {
    // A missing PostgreSQL skips the test only where may_skip() allows it; elsewhere it fails, so
    // that this case cannot drop out unnoticed.
    if (test_support::PostgresServer::may_skip()) GTEST_SKIP() << postgres.why();
    FAIL() << postgres.why();
  }
  const auto where = postgres.new_database();
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse", 10, where));
  NodeServer server(scratch, library, 2, {"--users", where});
  ASSERT_TRUE(server.started()) << server.log();
  {
    RawCaller ann(server.port());
    ASSERT_TRUE(ann.wait_for("What is your name?")) << ann.text();
    // Stopped only once the name prompt is there, so the failure comes after the name is typed; in
    // the test above it came without any input.
    ASSERT_TRUE(postgres.stop());
    ann.send("Ann\r");
    EXPECT_TRUE(ann.wait_for("Log-on is not available just now: please call again later.")) << ann.text();
    EXPECT_TRUE(ann.wait_closed());
  }
  EXPECT_TRUE(server.wait_log("about=users detail=")) << server.log();
  // The board itself was not restarted, so it must reach the database again by itself for the next
  // call.
  ASSERT_TRUE(postgres.start());
  RawCaller ann(server.port());
  EXPECT_TRUE(ann.log_on("Ann", "correct horse")) << ann.text();
  EXPECT_EQ(server.log().find("correct horse"), std::string::npos) << server.log();
}

TEST_F(AccountsLogon, OneAccountOnTwoNodesIsAskedWhichCallToKeep) {
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse"));
  NodeServer server(scratch, library, 3, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller first(server.port());
  ASSERT_TRUE(first.log_on("Ann", "correct horse")) << first.text();
  {
    // No: the new call ends, the old one goes on.
    RawCaller second(server.port());
    ASSERT_TRUE(answer(second, "What is your name?", "ann")) << second.text();
    ASSERT_TRUE(answer(second, "Password:", "correct horse")) << second.text();
    ASSERT_TRUE(second.wait_for("You are on node 1 now: end that call and log on here? (Y/N)")) << second.text();
    second.send("n");
    EXPECT_TRUE(second.wait_closed()) << second.text();
  }
  // A key that still works shows that the answer "n" left the first call untouched.
  first.send("b");
  ASSERT_TRUE(first.wait_for("You chose Bulletins")) << first.text();
  // Yes: the line that dropped is given up for this one.
  RawCaller third(server.port());
  ASSERT_TRUE(answer(third, "What is your name?", "Ann")) << third.text();
  ASSERT_TRUE(answer(third, "Password:", "correct horse")) << third.text();
  ASSERT_TRUE(third.wait_for("You are on node 1 now: end that call and log on here? (Y/N)")) << third.text();
  third.send("y");
  ASSERT_TRUE(third.wait_for("Select an option")) << third.text();
  // A hang-up request is seen at the menu, as a sysop's H is: past the log-on notice.
  ASSERT_TRUE(first.wait_for("Ann has logged on to node 2.")) << first.text();
  // Enter takes the first caller past the notice and back to the menu, where the hang-up request
  // is acted on.
  first.send("\r");
  EXPECT_TRUE(first.wait_closed()) << first.text();
  EXPECT_TRUE(server.wait_log("hangup node=1 by=\"the same account on node ")) << server.log();
}

TEST_F(AccountsLogon, PlainModeAndLessMotionAreRememberedForTheNextCall) {
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse"));
  ASSERT_TRUE(make_account(scratch, "Bob", "correct horse"));
  NodeServer server(scratch, library, 2, with_store());
  ASSERT_TRUE(server.started()) << server.log();
  const auto show = [&](const char* name) {
    return run({built("pbhost"), "--users", users_store(scratch), "users", "show", name}).out;
  };
  {
    RawCaller ann(server.port());
    ASSERT_TRUE(ann.log_on("Ann", "correct horse")) << ann.text();
    ann.send("p");
    ASSERT_TRUE(ann.wait_for("Plain text is on")) << ann.text();
    ann.send("q");
    EXPECT_TRUE(ann.wait_closed());
    RawCaller bob(server.port());
    ASSERT_TRUE(bob.log_on("Bob", "correct horse")) << bob.text();
    bob.send("l");
    ASSERT_TRUE(bob.wait_for("Less motion is on")) << bob.text();
    bob.send("q");
    EXPECT_TRUE(bob.wait_closed());
  }
  // The choices are kept as the node ends, after the line has closed.
  EXPECT_TRUE(server.wait_log("user=\"Ann\" duration=")) << server.log();
  EXPECT_TRUE(server.wait_log("user=\"Bob\" duration=")) << server.log();
  const auto ann_shown = show("Ann");
  // Each account keeps only the choice made in its own call: plain mode for Ann, less motion for
  // Bob.
  EXPECT_NE(ann_shown.find("plain mode:    yes\nless motion:   no\n"), std::string::npos) << ann_shown;
  const auto bob_shown = show("Bob");
  EXPECT_NE(bob_shown.find("plain mode:    no\nless motion:   yes\n"), std::string::npos) << bob_shown;

  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann", "correct horse")) << ann.text();
  // The key switches the mode over, so the answer is "off" only if this call began with it on.
  ann.send("p");
  EXPECT_TRUE(ann.wait_for("Plain text is off.")) << "the call began in plain mode: " << ann.text();
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob", "correct horse")) << bob.text();
  bob.send("l");
  EXPECT_TRUE(bob.wait_for("Less motion is off")) << "the call began with less motion: " << bob.text();
}

TEST_F(AccountsLogon, AServerWithAStoreThatIsNotOneRefusesToStart) {
  write_file(users_store(scratch), "not a database\n");
  auto argv = node_server_argv(scratch, library, 2, with_store({"--listen", "127.0.0.1:0"}));
  const auto refused = run(argv);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "pbhost: user store " + users_store(scratch) + ": SQLite: file is not a database\n");
  // The file is left exactly as it was: a store that cannot be read must not be replaced by a new,
  // empty one.
  EXPECT_EQ(read_file(users_store(scratch)), "not a database\n");
}

}  // namespace
}  // namespace e2e
