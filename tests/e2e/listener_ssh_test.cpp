// Callers with Debian's OpenSSH client in real terminals (tmux), on the
// same board as telnet callers: the log-on, the moving marquee, a message
// to a telnet caller, a resize that repaints, Q; the host key made once;
// a caller the board cannot take.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <regex>

#include "client_callers.h"

namespace e2e {
namespace {

class ListenerSsh : public ClientCallerTest {
 protected:
  ListenerSsh() : ClientCallerTest({"/usr/bin/ssh", "/usr/bin/ssh-keygen"}, "the OpenSSH client", "openssh-client") {}

  std::vector<std::string> server_options() const {
    return {"--listen", "127.0.0.1:0", "--listen-ssh", "127.0.0.1:0", "--ssh-host-key", key_path, "--charset", "utf8"};
  }

  // No configuration of the machine's or the user's: a first call, as a
  // caller makes it, with the host key taken on first sight. The key is
  // known by one name whatever port the server has this time.
  std::unique_ptr<Pane> call(const Tmux& tmux, const std::string& session, const NodeServer& server,
                             const std::vector<std::string>& more = {}) const {
    std::vector<std::string> argv{"/usr/bin/ssh",
                                  "-F",
                                  "/dev/null",
                                  "-o",
                                  "UserKnownHostsFile=" + known_hosts,
                                  "-o",
                                  "StrictHostKeyChecking=accept-new",
                                  "-o",
                                  "BatchMode=no",
                                  "-o",
                                  "HostKeyAlias=glidran-test",
                                  "-p",
                                  std::to_string(server.port_of("ssh"))};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back("guest@127.0.0.1");
    return std::make_unique<Pane>(tmux, session, argv);
  }

  std::string key_path = scratch / "ssh_host_ed25519_key";
  std::string known_hosts = scratch / "known_hosts";
};

std::string fingerprint_in(const std::string& log) {
  static const std::regex made(
      R"(host-key-made transport=ssh path=(?:"[^"]*"|\S+) fingerprint=(SHA256:[A-Za-z0-9+/]+))");
  std::smatch m;
  return std::regex_search(log, m, made) ? m[1].str() : "";
}

TEST_F(ListenerSsh, ACallerLogsOnSeesTheMarqueeMessagesATelnetCallerGetsARepaintAndQuits) {
  NodeServer server(scratch, library, 2, server_options());
  ASSERT_TRUE(server.started()) << server.log();
  ASSERT_GT(server.port_of("ssh"), 0) << server.log();
  const Tmux tmux(scratch.path());
  const auto ann = call(tmux, "ann", server);
  ASSERT_TRUE(tmux.wait_for("ann", "What is your name?")) << tmux.text("ann");
  EXPECT_TRUE(tmux.shows("ann", "node 1 of 2")) << tmux.text("ann");
  tmux.type("ann", "Ann");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  EXPECT_TRUE(server.wait_log("logon node=1 peer=127.0.0.1:")) << server.log();
  EXPECT_NE(server.log().find("transport=ssh user=\"Ann\""), std::string::npos) << server.log();

  ASSERT_NO_FATAL_FAILURE(expect_band_moves(tmux, "ann"));

  // A telnet caller on the same board hears of Ann, and Ann of them.
  RawCaller bob(server.port_of("telnet"));
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();
  EXPECT_TRUE(bob.shows("Node 2 of 2")) << bob.text();
  ASSERT_TRUE(tmux.wait_for("ann", "Bob has logged on to node 2.")) << tmux.text("ann");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  ASSERT_NO_FATAL_FAILURE(send_message(tmux, "ann", 2, "Hello Bob, over SSH"));
  ASSERT_TRUE(bob.wait_for("You have a message from:  Ann")) << bob.text();
  EXPECT_TRUE(bob.shows("Hello Bob, over SSH")) << bob.text();
  bob.send("\r");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.text();
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");

  // The pane forgets the screen; only a repaint brings the menu back, and a
  // new window size is what asks for one.
  tmux.reset("ann");
  ASSERT_TRUE(wait_until([&] { return !tmux.shows("ann", "Select an option"); })) << tmux.text("ann");
  tmux.resize("ann", 100, 30);
  EXPECT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  EXPECT_TRUE(tmux.shows("ann", "[Q] Quit and log off")) << tmux.text("ann");

  tmux.type("ann", "q");
  EXPECT_TRUE(tmux.wait_for("ann", "Connection to 127.0.0.1 closed.")) << tmux.text("ann");
  ASSERT_TRUE(ann->wait_ended()) << tmux.text("ann");
  EXPECT_EQ(ann->exit_status(), 0);
  EXPECT_TRUE(server.wait_log("logoff node=1 peer=127.0.0.1:")) << server.log();
  EXPECT_NE(server.log().find("transport=ssh user=\"Ann\" duration="), std::string::npos) << server.log();
  EXPECT_TRUE(bob.wait_for("Ann has logged off of node 1.")) << bob.text();
}

TEST_F(ListenerSsh, TheHostKeyIsMadeOnceWithMode0600AndCallersMeetTheSameKeyNextTime) {
  std::string fingerprint;
  {
    NodeServer server(scratch, library, 1, server_options());
    ASSERT_TRUE(server.started()) << server.log();
    ASSERT_TRUE(server.wait_log("host-key-made")) << server.log();
    fingerprint = fingerprint_in(server.log());
    ASSERT_FALSE(fingerprint.empty()) << server.log();
    const Tmux tmux(scratch.path());
    const auto ann = call(tmux, "ann", server);
    ASSERT_TRUE(tmux.wait_for("ann", "What is your name?")) << tmux.text("ann");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // OpenSSH's own view of the key, and of the one its caller saw.
  for (const std::string& file : {key_path, known_hosts}) {
    const auto shown = run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", file});
    EXPECT_NE(shown.out.find(fingerprint), std::string::npos) << file << ": " << shown.out << shown.err;
  }

  NodeServer again(scratch, library, 1, server_options());
  ASSERT_TRUE(again.started()) << again.log();
  ASSERT_TRUE(again.wait_log("host-key transport=ssh")) << again.log();
  EXPECT_NE(again.log().find("fingerprint=" + fingerprint), std::string::npos) << again.log();
  EXPECT_EQ(again.log().find("host-key-made"), std::string::npos) << again.log();
  // The caller who knows the key gets in with no word about it.
  const Tmux tmux(scratch.path());
  const auto ann = call(tmux, "ann", again, {"-o", "StrictHostKeyChecking=yes"});
  EXPECT_TRUE(tmux.wait_for("ann", "What is your name?")) << tmux.text("ann");
}

TEST_F(ListenerSsh, ACallerTheBoardCannotTakeIsToldAtOnce) {
  NodeServer server(scratch, library, 1, server_options());
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  const auto ann = call(tmux, "ann", server);
  ASSERT_TRUE(tmux.wait_for("ann", "What is your name?")) << tmux.text("ann");
  tmux.type("ann", "Ann");
  tmux.key("ann", "Enter");
  ASSERT_TRUE(tmux.wait_for("ann", "Select an option")) << tmux.text("ann");
  // The client's debug log shows the lines before the version line.
  const std::string client_log = scratch / "bob.log";
  const auto bob = call(tmux, "bob", server, {"-v", "-E", client_log});
  ASSERT_TRUE(bob->wait_ended()) << tmux.text("bob");
  EXPECT_EQ(bob->exit_status(), 255);
  const std::string said = read_file(client_log);
  EXPECT_NE(said.find("All 1 nodes are busy: please call again later."), std::string::npos) << said;
  EXPECT_EQ(said.find("reset"), std::string::npos) << said;
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.1:")) << server.log();
  EXPECT_NE(server.log().find("transport=ssh why=busy"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace e2e
