// SSH callers of a board with accounts, with Debian's OpenSSH client in
// real terminals (tmux): a key the account lists logs its caller on before
// the session, so does the account's password; a name that is no account
// gets the board's own log-on prompt, as "none" always did.
#include <gtest/gtest.h>

#include <memory>

#include "accounts_support.h"
#include "client_callers.h"

namespace e2e {
namespace {

class AccountsSsh : public ClientCallerTest {
 protected:
  AccountsSsh() : ClientCallerTest({"/usr/bin/ssh", "/usr/bin/ssh-keygen"}, "the OpenSSH client", "openssh-client") {}

  // Both listeners take port 0, so the system picks free ports and call() has to ask the running
  // server for the SSH one. The --users path is the one make_account() fills by default, so
  // accounts made before the start are in the store the server is given.
  std::vector<std::string> server_options() const {
    return {"--listen",  "127.0.0.1:0", "--listen-ssh", "127.0.0.1:0",       "--ssh-host-key", scratch.file("host_key"),
            "--charset", "utf8",        "--users",      users_store(scratch)};
  }

  // Shuts out the settings of whoever runs the tests: -F /dev/null skips their ssh configuration,
  // known hosts stay in the scratch folder, and IdentitiesOnly keeps an agent's other keys from
  // being offered. accept-new stores an unknown host key without a question that would stall the
  // pane, and the alias files it under a name that does not change with the port. Extra options
  // must come before the destination, since ssh takes what follows as a remote command.
  std::unique_ptr<Pane> call(const Tmux& tmux, const std::string& session, const NodeServer& server,
                             const std::string& who, const std::vector<std::string>& more) const {
    std::vector<std::string> argv{"/usr/bin/ssh",
                                  "-F",
                                  "/dev/null",
                                  "-o",
                                  "UserKnownHostsFile=" + scratch.file("known_hosts"),
                                  "-o",
                                  "StrictHostKeyChecking=accept-new",
                                  "-o",
                                  "HostKeyAlias=glidran-test",
                                  "-o",
                                  "IdentitiesOnly=yes",
                                  "-p",
                                  std::to_string(server.port_of("ssh"))};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(who + "@127.0.0.1");
    return std::make_unique<Pane>(tmux, session, argv);
  }

  // A key pair in the scratch folder; its public line and OpenSSH's fingerprint.
  std::pair<std::string, std::string> make_key(const std::string& name) const {
    const auto path = scratch.file(name);
    const auto made = run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path});
    EXPECT_EQ(made.status, 0) << made.err;
    const auto shown = run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", path + ".pub"});
    // ssh-keygen -l prints a line such as "256 SHA256:abc ann_key (ED25519)": cutting after the
    // first space and then before the next leaves "SHA256:abc".
    const auto fields = shown.out.substr(shown.out.find(' ') + 1);
    return {read_file(path + ".pub"), fields.substr(0, fields.find(' '))};
  }
};

TEST_F(AccountsSsh, AListedKeyLogsItsAccountOnBeforeTheSessionAndAnUnlistedOneDoesNot) {
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse"));
  const auto [line, fingerprint] = make_key("ann_key");
  make_key("other_key");
  const auto added = run({built("pbhost"), "--users", users_store(scratch), "users", "keys", "Ann", "add", line});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added " + fingerprint + " to Ann.\n");
  NodeServer server(scratch, library, 2, server_options());
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  // The caller types "ann" for the account "Ann", and the greeting and log lines below must show
  // the account's spelling. Allowing only publickey means that reaching the menu proves the key
  // was enough.
  const auto ann =
      call(tmux, "ann", server, "ann", {"-i", scratch.file("ann_key"), "-o", "PreferredAuthentications=publickey"});
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  // Checked only once the menu is up; before that, a missing prompt could just mean a slow start.
  EXPECT_FALSE(tmux.shows("ann", "What is your name?"));
  EXPECT_TRUE(tmux.shows("ann", "Welcome, Ann!")) << tmux.text("ann");
  EXPECT_TRUE(server.wait_log("ssh-auth peer=127.0.0.1:")) << server.log();
  EXPECT_NE(server.log().find("fingerprint=" + fingerprint + " user=\"Ann\" why=publickey"), std::string::npos)
      << server.log();
  EXPECT_NE(server.log().find("transport=ssh user=\"Ann\""), std::string::npos) << server.log();
  tmux.type("ann", "q");
  EXPECT_TRUE(ann->wait_ended()) << tmux.text("ann");

  // A key Ann's account does not list: no way in but the password, which is not offered here.
  const auto other =
      call(tmux, "other", server, "ann", {"-i", scratch.file("other_key"), "-o", "PreferredAuthentications=publickey"});
  // With publickey as its one method and the key refused, ssh gives up by itself, so no key needs
  // to be typed to end the pane.
  EXPECT_TRUE(other->wait_ended()) << tmux.text("other");
  EXPECT_TRUE(tmux.shows("other", "Permission denied")) << tmux.text("other");
}

TEST_F(AccountsSsh, ThePasswordLogsOnAndAWrongOneIsAFailedLogOn) {
  ASSERT_TRUE(make_account(scratch, "Ann", "correct horse"));
  NodeServer server(scratch, library, 2, server_options());
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  const auto ann =
      call(tmux, "ann", server, "Ann", {"-o", "PreferredAuthentications=password", "-o", "PubkeyAuthentication=no"});
  ASSERT_TRUE(tmux.wait_for("ann", "password:")) << tmux.text("ann");
  tmux.type("ann", "wrong horse");
  tmux.key("ann", "Enter");
  // The second password waits for this refusal, so that it answers the new prompt and not the old
  // one.
  ASSERT_TRUE(tmux.wait_for("ann", "Permission denied, please try again.")) << tmux.text("ann");
  tmux.type("ann", "correct horse");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  EXPECT_FALSE(tmux.shows("ann", "What is your name?"));
  const auto log = server.log();
  EXPECT_NE(log.find("logon-failed peer=127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("transport=ssh user=\"Ann\" why=wrong-password"), std::string::npos) << log;
  // The leading space and "why=" keep the earlier "why=wrong-password" line from matching, so this
  // needs an entry for the successful log-on.
  EXPECT_NE(log.find("user=\"Ann\" why=password"), std::string::npos) << log;
  // Both passwords typed end in "horse", so one search shows that neither the wrong nor the right
  // one was logged.
  EXPECT_EQ(log.find("horse"), std::string::npos) << log;
}

TEST_F(AccountsSsh, ANameThatIsNoAccountGetsTheBoardsLogOnPrompt) {
  NodeServer server(scratch, library, 2, server_options());
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  // No account is made in this test, so "guest" cannot match one. The SSH name is not carried over
  // as the caller's name: the board asks, and "Bob" is what it offers to sign up.
  const auto guest = call(tmux, "guest", server, "guest", {"-o", "PubkeyAuthentication=no"});
  ASSERT_TRUE(tmux.wait_for("guest", "What is your name?")) << tmux.text("guest");
  tmux.type("guest", "Bob");
  tmux.key("guest", "Enter");
  EXPECT_TRUE(tmux.wait_for("guest", "Bob is new here. Sign up under that name? (Y/N)")) << tmux.text("guest");
}

}  // namespace
}  // namespace e2e
