// The sysop's account commands on the store, with no server running:
// pbhost --users PATH users ...
#include <gtest/gtest.h>

#include "tests/e2e/accounts_support.h"
#include "tests/e2e/e2e_support.h"
#include "users/password_hash.h"
#include "users/user_store.h"

namespace e2e {
namespace {

// One users command; the password (if asked) from a file as standard input.
Exit users_command(const Scratch& scratch, const std::vector<std::string>& words, const std::string& input = "") {
  // Each call is a separate run of pbhost on the same users.db in the scratch directory, so the
  // commands of one test build on each other through that file alone.
  std::vector<std::string> args{"--users", scratch.file("users.db"), "users"};
  args.insert(args.end(), words.begin(), words.end());
  return run_pbhost(scratch, args, input);
}

TEST(UsersOffline, TheSysopMakesChangesAndTheLogSaysWho) {
  const Scratch scratch;
  auto done = users_command(scratch, {"add", "Ann Smith", "--level", "255"}, "correct horse\n");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "Made Ann Smith at level 255.\n");
  // The log line names who ran the command; the text expected here is that of a run as root.
  EXPECT_NE(done.err.find(" users user=\"Ann Smith\" by=\"root (uid 0, offline)\" command=add"), std::string::npos)
      << done.err;
  // The password is nowhere but in its hash.
  EXPECT_EQ(done.err.find("correct"), std::string::npos);
  EXPECT_EQ(done.out.find("correct"), std::string::npos);

  ASSERT_EQ(users_command(scratch, {"add", "Bj\xC3\xB6rn"}, "another one\n").status, 0);  // UTF-8 ö, kept in CP437
  // The account was made as "Ann Smith": names are found without regard to case. The level drops
  // from 255 to 200, which the list and the store are both checked for below.
  ASSERT_EQ(users_command(scratch, {"level", "ann smith", "200"}).status, 0);
  // \xC3\x96 is the capital Ö of the ö in the stored name, so matching without regard to case has
  // to work beyond ASCII too.
  ASSERT_EQ(users_command(scratch, {"lock", "BJ\xC3\x96RN", "30"}).status, 0);
  const auto list = users_command(scratch, {"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("Ann Smith                           200    0      never                 no\n"),
            std::string::npos)
      << list.out;
  // Nobody asked for level 10: it is what add gives without --level. The "yes" at the end comes
  // from the lock just made, where Ann's row has "no".
  EXPECT_NE(list.out.find("Bj\xC3\xB6rn                               10     0      never                 yes\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("2 accounts\n"), std::string::npos);

  ASSERT_EQ(users_command(scratch, {"unlock", "bj\xC3\xB6rn"}).status, 0);
  ASSERT_EQ(users_command(scratch, {"password", "Ann Smith"}, "battery staple\n").status, 0);
  {
    // The store is read directly here, past the command line. The block ends its use before the
    // next command opens the same file.
    auto opened = users::open_user_store(scratch.file("users.db"));
    ASSERT_TRUE(opened.store) << opened.error;
    const auto ann = opened.store->find("Ann Smith");
    ASSERT_TRUE(ann);
    EXPECT_TRUE(users::password_matches(ann->password_hash, "battery staple"));
    // The new password must replace the old one, not be accepted beside it.
    EXPECT_FALSE(users::password_matches(ann->password_hash, "correct horse"));
    EXPECT_EQ(ann->level, 200);
    // \x94 is ö in CP437, the form in which names are stored; a direct lookup needs that byte,
    // while the commands take and print UTF-8.
    const auto bjorn = opened.store->find("Bj\x94rn");
    ASSERT_TRUE(bjorn);
    // Zero stands for an account that is not locked, so this checks that unlock undid the 30
    // minutes.
    EXPECT_EQ(bjorn->locked_until, 0);
  }
  const auto shown = users_command(scratch, {"show", "Bj\xC3\xB6rn"});
  EXPECT_NE(shown.out.find("name:          Bj\xC3\xB6rn\nlevel:         10\n"), std::string::npos) << shown.out;
  const auto deleted = users_command(scratch, {"delete", "ANN SMITH"});
  ASSERT_EQ(deleted.status, 0);
  EXPECT_NE(deleted.err.find("command=delete"), std::string::npos);
  // Status 1 shows that the account is gone, though the delete spelled its name in capitals.
  EXPECT_EQ(users_command(scratch, {"show", "Ann Smith"}).status, 1);
  // Reading changes nothing and logs nothing.
  EXPECT_EQ(users_command(scratch, {"list"}).err, "");
}

TEST(UsersOffline, WhatCannotBeAnAccountIsRefusedAndNothingIsMade) {
  const Scratch scratch;
  ASSERT_EQ(users_command(scratch, {"add", "Ann"}, "correct horse\n").status, 0);
  // Status 2 goes with a command line that is wrong in itself, such as a bad name, level or
  // command; status 1 with one refused because of the password, the key or the accounts there are.
  // The values sit at the edges: 36 letters is one too many, 256 one too high. "bOB" is refused
  // for its length before it is compared with the name, while "bobby tables" is long enough to
  // reach that comparison, which ignores case. In the pasted "frob" the escape, bell and newline
  // each come out as a question mark.
  const struct {
    std::vector<std::string> words;
    std::string input;
    int status;
    const char* says;
  } cases[] = {
      {{"add", "aNN"}, "another pass\n", 1, "There is an account aNN already."},
      {{"add", "Bob"}, "short\n", 1, "A password has 8 to 128 characters."},
      {{"add", "Bob"}, "bOB\n", 1, "A password has 8 to 128"},
      {{"add", "Bobby Tables"}, "bobby tables\n", 1, "A password is not the name."},
      {{"add", "Bob"}, "", 1, "No password given."},
      {{"add", std::string(36, 'x')}, "correct horse\n", 2, "A name has 1 to 35 characters."},
      {{"add", " Bob"}, "correct horse\n", 2, "neither starts nor ends with a blank"},
      {{"add", "Bob\x1b[2J"}, "correct horse\n", 2, "no control characters"},
      {{"add", "\xFF\xFE"}, "correct horse\n", 2, "not UTF-8"},
      {{"add", "Bob", "--level", "256"}, "correct horse\n", 2, "--level is 0 to 255"},
      {{"level", "Bob", "10"}, "", 1, "There is no account Bob."},
      {{"lock", "Ann", "0"}, "", 2, "minutes from 1"},
      {{"frob"}, "", 2, "users has no command frob"},
      // What the sysop pasted is never echoed to their terminal as it is.
      {{"frob\x1b]0;owned\x07\n"}, "", 2, "users has no command frob?]0;owned?? ("},
      {{"keys", "Ann", "add", ""}, "", 2, "needs the key's line"},
      {{}, "", 2, "users needs a command"},
      {{"keys", "Ann", "add", "ssh-dss AAAA"}, "", 1, "A key starts with"},
  };
  for (const auto& c : cases) {
    const auto done = users_command(scratch, c.words, c.input);
    // The size checks let the cases with no word or just one be labelled without reading past the
    // end of words.
    const auto label =
        c.words.empty() ? std::string("(none)") : c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : "");
    EXPECT_EQ(done.status, c.status) << label << ": " << done.err;
    EXPECT_NE(done.err.find(c.says), std::string::npos) << label << ": " << done.err;
    // A change that is made leaves a " users user=" line, as the test above shows for add, so its
    // absence means that the command was refused before it changed anything.
    EXPECT_EQ(done.err.find(" users user="), std::string::npos) << label << " logged a change: " << done.err;
  }
  // Only the Ann made at the start may be counted; a case that wrongly made Bob would show up
  // here.
  const auto list = users_command(scratch, {"list"});
  EXPECT_NE(list.out.find("1 account\n"), std::string::npos) << list.out;
}

TEST(UsersOffline, AStoreThatIsNotOursIsRefusedInOneLineAndLeftAlone) {
  const Scratch scratch;
  write_file(scratch / "users.db", "not a database, but the sysop's file\n");
  const auto done = users_command(scratch, {"list"});
  EXPECT_EQ(done.status, 1);
  // Comparing the whole of standard error, not searching in it, is what holds the refusal to one
  // line.
  EXPECT_EQ(done.err, "pbhost: user store " + scratch.file("users.db") + ": SQLite: file is not a database\n");
  EXPECT_EQ(read_file(scratch / "users.db"), "not a database, but the sysop's file\n");
  // The directory must hold nothing else, so a journal or other side file left by the attempt
  // would fail the test as well.
  EXPECT_EQ(entries(scratch.path()), (std::vector<std::string>{"users.db"}));
}

class UsersOfflineTerminal : public TerminalTest {};

// On a terminal the password is asked twice and never shown; the mode is put back.
TEST_F(UsersOfflineTerminal, ThePasswordIsTypedTwiceWithoutEcho) {
  const Scratch scratch;
  const Tmux tmux(scratch.path());
  const Pane pane(tmux, "sysop", {built("pbhost"), "--users", scratch.file("users.db"), "users", "add", "Ann"});
  // Typing waits for the prompt; keys sent before the program has turned echo off could be shown
  // by the terminal itself.
  ASSERT_TRUE(tmux.wait_for("sysop", "New password for Ann:"));
  // A wrong last letter is typed, erased and put right: "correct horsf" becomes "correct hors",
  // then "correct horse". The entry matches the second one only if Backspace edits the line and is
  // not taken into the password.
  tmux.type("sysop", "correct horsf");
  tmux.key("sysop", "BSpace");
  tmux.type("sysop", "e");
  tmux.key("sysop", "Enter");
  ASSERT_TRUE(tmux.wait_for("sysop", "Again:"));
  tmux.type("sysop", "correct horse");
  tmux.key("sysop", "Enter");
  ASSERT_TRUE(pane.wait_ended());
  EXPECT_EQ(pane.exit_status(), 0) << tmux.text("sysop");
  EXPECT_TRUE(tmux.shows("sysop", "Made Ann at level 10."));
  // Both entries end in "horse", so finding the word on the screen would mean that one of them had
  // been echoed.
  EXPECT_EQ(tmux.text("sysop").find("horse"), std::string::npos) << tmux.text("sysop");
  pane.expect_terminal_restored();
  auto opened = users::open_user_store(scratch.file("users.db"));
  ASSERT_TRUE(opened.store) << opened.error;
  // The hash is checked against the corrected text, so two entries that were equal but wrongly
  // read would still fail.
  EXPECT_TRUE(users::password_matches(opened.store->find("Ann")->password_hash, "correct horse"));
}

TEST_F(UsersOfflineTerminal, TwoPasswordsThatDifferMakeNoAccount) {
  const Scratch scratch;
  const Tmux tmux(scratch.path());
  const Pane pane(tmux, "sysop", {built("pbhost"), "--users", scratch.file("users.db"), "users", "add", "Ann"});
  ASSERT_TRUE(tmux.wait_for("sysop", "New password for Ann:"));
  tmux.type("sysop", "correct horse");
  tmux.key("sysop", "Enter");
  ASSERT_TRUE(tmux.wait_for("sysop", "Again:"));
  // One letter differs and the length is the same, and both entries keep the 8 to 128 rule, so the
  // mismatch is the only reason left to refuse.
  tmux.type("sysop", "correct house");
  tmux.key("sysop", "Enter");
  ASSERT_TRUE(pane.wait_ended());
  EXPECT_EQ(pane.exit_status(), 1);
  EXPECT_TRUE(tmux.shows("sysop", "the two passwords differ"));
  pane.expect_terminal_restored();
  // The refused add must leave a store that can still be listed, with no account in it.
  EXPECT_NE(users_command(scratch, {"list"}).out.find("0 accounts"), std::string::npos);
}

}  // namespace
}  // namespace e2e
