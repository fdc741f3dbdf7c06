// The listener upgraded in place: callers on telnet, SSH (Debian's OpenSSH
// client in tmux) and the web stay on and keep working while the program
// they were served by is replaced by a rebuilt one, as a package upgrade
// replaces it; the node table, the console and the metrics carry on, and
// new calls get the new program. A program that cannot take over leaves
// the old one serving.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "client_callers.h"
#include "tests/support/http_client.h"
#include "web_caller.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Upgrade : public ClientCallerTest {
 protected:
  Upgrade() : ClientCallerTest({"/usr/bin/ssh"}, "the OpenSSH client", "openssh-client") {}

  void SetUp() override {
    ClientCallerTest::SetUp();
    if (IsSkipped()) return;
    library.more_pex_args = {"-d", "5"};  // a quick marquee: news between two short passes
    fs::create_directories(folder);
    install(built("pbhost"));
    fs::copy_file(built("pbhost-ssh.so"), folder + "/pbhost-ssh.so");
  }

  // As dpkg does: the new file written beside the old, then renamed over it.
  void install(const std::string& from) const {
    const std::string next = folder + "/pbhost.new";
    fs::copy_file(from, next, fs::copy_options::overwrite_existing);
    ::chmod(next.c_str(), 0755);
    fs::rename(next, program);
  }
  void install_text(const std::string& text) const {
    write_file(folder + "/pbhost.new", text);
    ::chmod((folder + "/pbhost.new").c_str(), 0755);
    fs::rename(folder + "/pbhost.new", program);
  }

  std::vector<std::string> options() const {
    return {"--listen",          "127.0.0.1:0",
            "--listen-ssh",      "127.0.0.1:0",
            "--listen-web",      "127.0.0.1:0",
            "--ssh-host-key",    scratch / "ssh_host_ed25519_key",
            "--control",         control,
            "--status-listen",   "127.0.0.1:0",
            "--max-per-address", "8"};
  }
  Exit command(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{built("pbhost"), "--control", control};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv);
  }
  std::unique_ptr<Pane> ssh_call(const Tmux& tmux, const std::string& session, const NodeServer& server) const {
    return std::make_unique<Pane>(tmux, session,
                                  std::vector<std::string>{"/usr/bin/ssh", "-F", "/dev/null", "-o",
                                                           "UserKnownHostsFile=" + (scratch / "known_hosts").string(),
                                                           "-o", "StrictHostKeyChecking=accept-new", "-p",
                                                           std::to_string(server.port_of("ssh")), "guest@127.0.0.1"});
  }

  const std::string folder = scratch / "bin";
  const std::string program = folder + "/pbhost";
  const std::string control = scratch / "control";
};

std::string exe_of(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// The value of a metric's sample line, as in "glidran_calls_total{...} 3".
double sample(const std::string& page, const std::string& name) {
  const std::regex line("(^|\n)" + name + " ([0-9.e+]+)");
  std::smatch m;
  return std::regex_search(page, m, line) ? std::stod(m[2].str()) : -1;
}

// The caller's node goes on sending the band.
bool keeps_sending(RawCaller& caller) {
  caller.pump(50);
  const std::size_t had = caller.received();
  return wait_until([&] {
    caller.pump(50);
    return caller.received() > had + 100;
  });
}

// A notice shown, read, and the menu back.
void read_notice(RawCaller& caller, const std::string& notice) {
  ASSERT_TRUE(caller.wait_for(notice)) << caller.text();
  caller.send("\r");
  ASSERT_TRUE(caller.wait_for("Select an option")) << caller.text();
}

TEST_F(Upgrade, CallersOnEveryTransportStayOnAndNewCallsGetTheNewProgram) {
  NodeServer server(scratch, library, 4, options(), "sysop.log", program);
  ASSERT_TRUE(server.started()) << server.log();
  const Tmux tmux(scratch.path());
  RawCaller tess(server.port_of("telnet"));
  ASSERT_TRUE(tess.log_on("Tess")) << tess.text();
  const auto sam = ssh_call(tmux, "sam", server);
  ASSERT_TRUE(tmux.wait_for("sam", "What is your name?")) << tmux.text("sam");
  tmux.type("sam", "Sam");
  tmux.key("sam", "Enter");
  ASSERT_TRUE(tmux.wait_for("sam", "Select an option")) << tmux.text("sam");
  ASSERT_NO_FATAL_FAILURE(read_notice(tess, "Sam has logged on to node 2."));
  WebCaller wendy(server.port_of("web"), {{"binary"}, {}});
  ASSERT_EQ(wendy.status(), 101);
  ASSERT_TRUE(wendy.name_prompt_then_menu("Wendy")) << wendy.received();
  ASSERT_TRUE(server.wait_log("logon node=3")) << server.log();
  ASSERT_NO_FATAL_FAILURE(read_notice(tess, "Wendy has logged on to node 3."));
  ASSERT_TRUE(tmux.wait_for("sam", "Wendy has logged on to node 3.")) << tmux.text("sam");
  tmux.key("sam", "Enter");
  ASSERT_TRUE(tmux.wait_for("sam", "Select an option")) << tmux.text("sam");
  const pid_t tess_node = server.node_pid(1);
  const std::string metrics_before = test_support::http_get(server.status_port(), "/metrics").body;
  const double steps_before = sample(metrics_before, "glidran_marquee_steps_total");
  ASSERT_GT(steps_before, 0) << metrics_before;

  install(built("pbhost"));
  const Exit asked = command({"upgrade"});
  EXPECT_EQ(asked.status, 0) << asked.out << asked.err;
  EXPECT_NE(asked.out.find("Upgrading in place"), std::string::npos) << asked.out;
  ASSERT_TRUE(server.wait_log("upgraded program=" + program + " nodes=3")) << server.log();
  EXPECT_NE(server.log().find("upgrade program=" + program + " nodes=3"), std::string::npos) << server.log();
  EXPECT_EQ(::kill(server.pid(), 0), 0);
  EXPECT_EQ(exe_of(server.pid()), program);  // the new file; the old one is gone
  EXPECT_NE(exe_of(tess_node).find("(deleted)"), std::string::npos) << exe_of(tess_node);

  // Nobody noticed: the bands move, keys are answered, messages get through.
  EXPECT_TRUE(keeps_sending(tess)) << tess.text();
  ASSERT_NO_FATAL_FAILURE(expect_band_moves(tmux, "sam"));
  const std::size_t wendy_had = wendy.received().size();
  EXPECT_TRUE(wendy.wait_for_more(wendy_had)) << wendy.received();
  ASSERT_NO_FATAL_FAILURE(send_message(tmux, "sam", 1, "Still here after the upgrade"));
  EXPECT_TRUE(tess.wait_for("Still here after the upgrade")) << tess.text();
  tess.send("\r");
  ASSERT_TRUE(tess.wait_for("Select an option")) << tess.text();
  wendy.send("m");
  EXPECT_TRUE(wendy.wait_for("Send a message to node:")) << wendy.received();

  // The console, the node table and the metrics carry on.
  const Exit who = command({"who"});
  EXPECT_EQ(who.status, 0) << who.err;
  for (const char* name : {"Tess", "Sam", "Wendy"}) EXPECT_NE(who.out.find(name), std::string::npos) << who.out;
  // /status gives everyone the counts; the console gives the sysop the callers.
  EXPECT_EQ(test_support::http_get(server.status_port(), "/status").status, 200);
  const Exit status = command({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("Wendy"), std::string::npos) << status.out;
  std::string metrics_after;
  EXPECT_TRUE(wait_until([&] {
    metrics_after = test_support::http_get(server.status_port(), "/metrics").body;
    return sample(metrics_after, "glidran_marquee_steps_total") > steps_before;
  })) << metrics_after;

  // A new call is served by the new program; an old call's end is reaped by it.
  RawCaller nina(server.port_of("telnet"));
  ASSERT_TRUE(nina.log_on("Nina")) << nina.text();
  ASSERT_TRUE(server.wait_log("logon node=4")) << server.log();
  EXPECT_EQ(exe_of(server.node_pid(4)), program);
  ASSERT_NO_FATAL_FAILURE(read_notice(tess, "Nina has logged on to node 4."));
  // The adopted nodes go across a second upgrade as well.
  install(built("pbhost"));
  ASSERT_EQ(::kill(server.pid(), SIGUSR2), 0);
  ASSERT_TRUE(server.wait_log("upgraded program=" + program + " nodes=4")) << server.log();
  EXPECT_EQ(command({"who"}).out.find("4 of 4 nodes in use."), 0U);
  tess.send("q");
  EXPECT_TRUE(tess.wait_closed()) << tess.text();
  EXPECT_TRUE(server.wait_log("user=\"Tess\" duration=")) << server.log();
  EXPECT_TRUE(nina.wait_for("Tess has logged off of node 1.")) << nina.text();
  EXPECT_TRUE(wait_until([&] { return ::kill(tess_node, 0) != 0; })) << "node 1's process was never reaped";
}

TEST_F(Upgrade, AProgramThatCannotTakeOverLeavesTheOldOneServing) {
  NodeServer server(scratch, library, 2, options(), "sysop.log", program);
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller tess(server.port_of("telnet"));
  ASSERT_TRUE(tess.log_on("Tess")) << tess.text();
  struct Case {
    const char* what;
    const char* file;
    bool by_signal;
    const char* logged;
  };
  const Case cases[] = {
      {"not a program", "garbage, not a program\n", false, "cannot start"},
      {"one that fails at once", "#!/bin/sh\nexit 3\n", true, "failed its check (exit status 3)"},
      {"one of another handover", "#!/bin/sh\necho pbhost-handover 0\n", false,
       "is not one this listener can hand over to"},
      {"one that hangs", "#!/bin/sh\nexec sleep 30\n", true, "did not answer its check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install_text(c.file);
    if (c.by_signal) {
      ASSERT_EQ(::kill(server.pid(), SIGUSR2), 0);
    } else {
      const Exit asked = command({"upgrade"});
      EXPECT_NE(asked.status, 0) << asked.out;
      EXPECT_NE(asked.err.find("serves on with the program it has"), std::string::npos) << asked.err;
    }
    EXPECT_TRUE(server.wait_log(c.logged)) << server.log();
    tess.send("m");
    EXPECT_TRUE(tess.wait_for("Send a message to node:")) << tess.text();
    tess.send("\r");
    ASSERT_TRUE(tess.wait_for("Select an option")) << tess.text();
  }
  EXPECT_EQ(server.log().find("upgraded"), std::string::npos) << server.log();
  RawCaller nina(server.port_of("telnet"));
  EXPECT_TRUE(nina.log_on("Nina")) << nina.text();
  // The listener still holds every descriptor it had, and no more.
  install(built("pbhost"));
  ASSERT_EQ(::kill(server.pid(), SIGUSR2), 0);
  EXPECT_TRUE(server.wait_log("upgraded program=" + program + " nodes=2")) << server.log();
  const Exit who = command({"who"});
  EXPECT_NE(who.out.find("Nina"), std::string::npos) << who.out;
}

}  // namespace
}  // namespace e2e
