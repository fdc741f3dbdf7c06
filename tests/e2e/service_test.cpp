// The node server run as a sysop runs a service: settings read again on
// SIGHUP with callers on, a log file that logrotate renames, an account
// to drop to after binding, the sysvinit recipe (an upgrade in place as
// that account included), and systemd's socket activation tried by hand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "node_server.h"
#include "tests/support/account.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

constexpr const char* kGlidranSection = "[GLIDRAN]\r\nDQP_MSG=g:\\\r\nHANGUP=HANGUP.NOW\r\nHANGUP_ANSI=HANGUP\r\n";

class Service : public ::testing::Test {
 protected:
  void board(const std::string& lines) const {
    write_file(library.ini, std::string(kGlidranSection) + "[BOARD]\r\n" + lines);
  }
  Scratch scratch;
  Library library{scratch};
};

// The account's nodes load the PEX after the drop, and the build may sit
// in a folder only root enters (a clone in a mktemp folder): the test's
// programs are copies in scratch, for as long as the object lives.
class ProgramsTheAccountReaches {
 public:
  explicit ProgramsTheAccountReaches(const Scratch& scratch) : bin_(scratch / "bin") {
    const char* old = std::getenv("GLIDRAN_BIN");
    if (old != nullptr) old_ = old;
    std::filesystem::create_directory(bin_);
    ::chmod(bin_.c_str(), 0755);
    for (const char* program : {"pbhost", "glidran.pex"}) {
      std::filesystem::copy_file(built(program), bin_ + "/" + program);
    }
    ::setenv("GLIDRAN_BIN", bin_.c_str(), 1);
  }
  ~ProgramsTheAccountReaches() {
    if (old_) {
      ::setenv("GLIDRAN_BIN", old_->c_str(), 1);
    } else {
      ::unsetenv("GLIDRAN_BIN");
    }
  }
  ProgramsTheAccountReaches(const ProgramsTheAccountReaches&) = delete;
  ProgramsTheAccountReaches& operator=(const ProgramsTheAccountReaches&) = delete;

 private:
  std::string bin_;
  std::optional<std::string> old_;
};

// The uid, gid and groups lines of a process's status.
std::string ids_of(pid_t pid) {
  std::string ids;
  for (const auto& line : test_support::lines_of(read_file("/proc/" + std::to_string(pid) + "/status"))) {
    if (line.rfind("Uid:", 0) == 0 || line.rfind("Gid:", 0) == 0 || line.rfind("Groups:", 0) == 0) {
      ids += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
  }
  return ids;
}

TEST_F(Service, SighupGivesTheNextCallTheNewSettingsAndDropsNobody) {
  board("NAME=First Harbour\r\nTITLE_COLOUR=0x1F\r\n");
  NodeServer server(scratch, library, 3, {"--board-ini", library.ini});
  ASSERT_TRUE(server.started()) << server.log();
  EXPECT_NE(server.log().find("settings path=" + library.ini), std::string::npos) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  EXPECT_EQ(ann.row(1).find(" First Harbour"), 0u) << ann.row(1);
  EXPECT_EQ(ann.attr(2, 1), 0x1F);

  write_file(scratch / "welcome.ans", "\x1b[1;36mWELCOME TO THE HARBOUR\x1b[0m\r\n");
  board("NAME=Second Harbour\r\nTITLE_COLOUR=0x4E\r\nWELCOME=welcome.ans\r\nSCROLLER=-y 7 -f 14\r\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(server.wait_log("settings-reloaded path=")) << server.log();

  // Ann stays on with what she started with.
  ann.send("f");
  EXPECT_TRUE(ann.wait_for("You chose File areas")) << ann.text();
  EXPECT_NE(ann.row(1).find("First Harbour"), std::string::npos) << ann.row(1);
  EXPECT_FALSE(ann.closed());

  RawCaller bob(server.port());
  ASSERT_TRUE(bob.wait_for("What is your name?")) << bob.text();
  EXPECT_TRUE(bob.shows("WELCOME TO THE HARBOUR")) << bob.text();
  EXPECT_TRUE(bob.shows("Second Harbour, node 2 of 3")) << bob.text();
  bob.send("Bob\r");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.text();
  EXPECT_EQ(bob.row(1).find(" Second Harbour"), 0u) << bob.row(1);
  EXPECT_EQ(bob.attr(2, 1), 0x4E);
  // The scroller's band on the row the INI gives, in its colour.
  EXPECT_TRUE(wait_until(
      [&] {
        bob.pump(50);
        return bob.row(7).find_first_not_of(' ') != std::string::npos &&
               bob.row(5).find_first_not_of(' ') == std::string::npos;
      },
      std::chrono::seconds(10)))
      << bob.text();

  // A file gone wrong: the last good settings stay, and the log says why.
  board("NAME=Third Harbour\r\nIDLE_MINUTES=soon\r\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(server.wait_log("settings-kept path=")) << server.log();
  EXPECT_NE(server.log().find("why=\"IDLE_MINUTES=soon in [BOARD] is not a number from 0 to 1000000\""),
            std::string::npos)
      << server.log();
  RawCaller cy(server.port());
  ASSERT_TRUE(cy.log_on("Cy")) << cy.text();
  EXPECT_EQ(cy.row(1).find(" Second Harbour"), 0u) << cy.row(1);
  for (RawCaller* caller : {&ann, &bob}) {
    caller->send("b");
    EXPECT_TRUE(caller->wait_for("You chose Bulletins")) << caller->text();
  }
  EXPECT_EQ(server.log().find("logoff"), std::string::npos) << "a caller was dropped: " << server.log();
}

// The limits the listener itself applies (not only what a node is given)
// are the reloaded ones from the next call on.
TEST_F(Service, SighupGivesTheListenersOwnLimitToTheNextCall) {
  board("MAX_PER_ADDRESS=3\r\n");
  NodeServer server(scratch, library, 3, {"--board-ini", library.ini});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  board("MAX_PER_ADDRESS=1\r\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(server.wait_log("settings-reloaded path=")) << server.log();
  RawCaller bob(server.port());
  EXPECT_TRUE(bob.wait_for("this system takes 1")) << bob.text();
  EXPECT_TRUE(bob.wait_closed());
  EXPECT_TRUE(server.wait_log("why=address-limit")) << server.log();
  EXPECT_FALSE(ann.closed());
}

TEST_F(Service, SighupReadsTheDenyFileAgainWithCallersOn) {
  const std::string deny = scratch / "deny";
  write_file(deny, "# none yet\n");
  NodeServer server(scratch, library, 3, {"--deny-file", deny});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();

  write_file(deny, "127.0.0.0/8\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(wait_until([&] {
    RawCaller probe(server.port());
    return probe.wait_for("This system takes no calls from your address.", std::chrono::seconds(2));
  })) << server.log();
  EXPECT_TRUE(server.wait_log("why=denied")) << server.log();
  ann.send("b");
  EXPECT_TRUE(ann.wait_for("You chose Bulletins")) << "the caller on stays on";

  // A deny file gone wrong keeps the ranges in force, and the log says why.
  write_file(deny, "not a range\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(server.wait_log("deny-file-kept why=")) << server.log();
  RawCaller bob(server.port());
  EXPECT_TRUE(bob.wait_for("This system takes no calls from your address.")) << bob.text();
}

TEST_F(Service, TheRateBlockMayComeFromTheBoardSection) {
  board("RATE_CONNECTS=1\r\nRATE_SECONDS=600\r\n");
  NodeServer server(scratch, library, 3, {"--board-ini", library.ini});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller first(server.port());
  ASSERT_TRUE(first.wait_for("What is your name?")) << first.text();
  RawCaller second(server.port());
  EXPECT_TRUE(second.wait_closed());
  EXPECT_TRUE(server.wait_log("why=rate-block")) << server.log();
}

TEST_F(Service, ABadFileAtStartIsRefusedWithTheReason) {
  board("MAX_PER_ADDRESS=lots\r\n");
  auto argv = node_server_argv(scratch, library, 2, {"--board-ini", library.ini});
  argv.insert(argv.begin() + 1, {"--listen", "127.0.0.1:0"});
  const Exit exit = run(argv);
  EXPECT_EQ(exit.status, 1) << exit.err;
  EXPECT_NE(exit.err.find("settings-refused path=" + library.ini + " why=\"MAX_PER_ADDRESS=lots in [BOARD]"),
            std::string::npos)
      << exit.err;
  EXPECT_EQ(exit.err.find("listening"), std::string::npos) << exit.err;
}

TEST_F(Service, TheLogFileIsOpenedAgainAfterLogrotateRenamedIt) {
  const std::string log = scratch / "sysop.log";
  NodeServer server(scratch, library, 2, {"--log-file", log});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  ASSERT_TRUE(server.wait_log("logon node=1"));

  ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(wait_until([&] { return file_exists(log); })) << "no new log file";
  ASSERT_TRUE(server.wait_log("log-file-reopened path=" + log)) << server.log();
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "callers' names and addresses are not for everyone";

  ann.send("q");
  ASSERT_TRUE(ann.wait_closed());
  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob")) << bob.text();
  ASSERT_TRUE(server.wait_log("user=\"Bob\"")) << server.log();
  ASSERT_TRUE(server.wait_log("user=\"Ann\" duration=")) << server.log();
  const std::string old_log = read_file(log + ".1");
  EXPECT_NE(old_log.find("listening"), std::string::npos) << old_log;
  EXPECT_NE(old_log.find("user=\"Ann\""), std::string::npos) << old_log;
  EXPECT_EQ(old_log.find("user=\"Bob\""), std::string::npos) << old_log;
  EXPECT_EQ(server.log().find("listening"), std::string::npos) << server.log();
}

TEST_F(Service, ThePackagesLogrotateFileRotatesTheLogOfARunningServer) {
  const std::string logrotate = "/usr/sbin/logrotate";
  if (!file_exists(logrotate)) GTEST_SKIP() << "no logrotate";
  // The NodeServer reads its port from this very file.
  const std::string logs = scratch.str(), log = scratch / "sysop.log", pid_file = scratch / "glidran.pid";
  NodeServer server(scratch, library, 2, {"--log-file", log});
  ASSERT_TRUE(server.started()) << server.log();
  write_file(pid_file, std::to_string(server.pid()) + "\n");
  // The package's file with this test's folders, and root for the account.
  std::string config = read_file(source_file("packaging/logrotate"));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/var/log/glidran", logs},
                                 {"/run/glidran.pid", pid_file},
                                 {"glidran adm", "root root"}}) {
    for (std::size_t at = 0; (at = config.find(from, at)) != std::string::npos; at += to.size()) {
      config.replace(at, from.size(), to);
    }
  }
  write_file(scratch / "logrotate.conf", config);
  const Exit rotated = run({logrotate, "-f", "-s", scratch / "logrotate.state", scratch / "logrotate.conf"});
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  EXPECT_NE(read_file(log + ".1").find("listening"), std::string::npos);
  EXPECT_TRUE(server.wait_log("log-file-reopened")) << server.log();
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  EXPECT_TRUE(server.wait_log("user=\"Ann\"")) << server.log();
}

TEST_F(Service, RunAsDropsToTheAccountAndItsGroupsAfterBinding) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may change to another account";
  test_support::ThrowAwayUser account;
  ASSERT_TRUE(account.made());
  // The account's own: the nodes make their folders and write the events.
  ASSERT_EQ(std::system(("chown -R " + std::to_string(account.uid()) + ":" + std::to_string(account.gid()) + " " +
                         scratch.str())
                            .c_str()),
            0);
  ::chmod(scratch.str().c_str(), 0755);
  const ProgramsTheAccountReaches programs(scratch);
  NodeServer server(scratch, library, 2, {"--run-as", account.name()});
  ASSERT_TRUE(server.started()) << server.log();
  const std::string uid = std::to_string(account.uid()), gid = std::to_string(account.gid());
  const std::string expected = "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\nGid:\t" + gid + "\t" + gid +
                               "\t" + gid + "\t" + gid + "\nGroups:\t" + gid + "\n";
  EXPECT_EQ(ids_of(server.pid()), expected);
  RawCaller ann(server.port());
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text() << server.log();
  EXPECT_EQ(ids_of(server.node_pid(1)), expected);
  ann.send("q");
  EXPECT_TRUE(ann.wait_closed());
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();

  // A log file the account could not open again at SIGHUP is refused at start.
  const std::string roots = scratch / "root-only";
  ASSERT_EQ(::mkdir(roots.c_str(), 0700), 0);
  auto argv = node_server_argv(scratch, library, 2, {"--run-as", account.name(), "--log-file", roots + "/sysop.log"});
  argv.insert(argv.begin() + 1, {"--listen", "127.0.0.1:0"});
  const Exit refused = run(argv);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(
      read_file(roots + "/sysop.log").find("cannot write the log file " + roots + "/sysop.log: Permission denied"),
      std::string::npos)
      << read_file(roots + "/sysop.log");

  const Exit nobody =
      run({built("pbhost"), "--listen", "127.0.0.1:0", "--run-as", "glidran-no-such-user", built("glidran.pex")});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(nobody.err.find("--run-as glidran-no-such-user: there is no such account"), std::string::npos)
      << nobody.err;
}

// What a sysop checks before a restart: each thing named, nothing served.
TEST_F(Service, CheckConfigNamesWhatIsWrongAndServesNobody) {
  board("NAME=Harbour\r\nFROBNICATE=1\r\n");
  for (const char* node : {"node1", "node2"}) ::mkdir((scratch / node).c_str(), 0755);
  const auto argv =
      node_server_argv(scratch, library, 2, {"--check-config", "--listen", "127.0.0.1:0", "--board-ini", library.ini});
  const Exit good = run(argv);
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  for (const std::string& line :
       {"warning: [BOARD] of " + library.ini + " has the key FROBNICATE", "ok: the PEX " + built("glidran.pex"),
        "ok: the library " + library.base, "ok: the event folder " + library.events,
        std::string("ok: the host folder of node 2")}) {
    EXPECT_NE(good.out.find(line), std::string::npos) << line << " in\n" << good.out;
  }
  EXPECT_EQ(good.out.find("listening"), std::string::npos);

  std::filesystem::remove(library.base + ".glx");
  std::filesystem::remove_all(scratch / "node2");
  const Exit bad = run(argv);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("wrong: cannot read the library " + library.base + ".glx"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("wrong: the host folder of node 2"), std::string::npos) << bad.out;
}

// A PEX that cannot run stops the server before it listens: one line, exit 1.
TEST_F(Service, AServerWithAPexThatCannotRunDoesNotStart) {
  const std::string long_folder = scratch.str() + "/" + std::string(80, 'x');
  std::filesystem::create_directory(long_folder);
  std::filesystem::copy_file(built("glidran.pex"), long_folder + "/glidran.pex");
  const struct {
    std::string pex;
    std::string says;
  } cases[] = {
      {"/nonexistent.pex", "pbhost: cannot load the PEX /nonexistent.pex: "},
      {"/etc/passwd", "pbhost: cannot load the PEX /etc/passwd: "},
      {long_folder + "/glidran.pex", "characters long: the scroller's files beside it would not fit"},
  };
  for (const auto& c : cases) {
    const Exit refused = run({built("pbhost"), "--listen", "127.0.0.1:0", "--nodes", "2", c.pex});
    EXPECT_EQ(refused.status, 1) << c.pex;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.err.find("listening"), std::string::npos) << refused.err;
  }
}

TEST_F(Service, TheSysvinitRecipeStartsUpgradesReloadsAndStopsTheServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "an init script runs as root";
  test_support::ThrowAwayUser account;
  ASSERT_TRUE(account.made());
  const std::string state = scratch / "state", logs = scratch / "log", pid_file = scratch / "glidran.pid";
  for (const std::string& dir : {state, state + "/events", state + "/library", logs}) ::mkdir(dir.c_str(), 0755);
  for (const char* ext : {".gld", ".glx"}) write_file(state + "/library/glidran" + ext, read_file(library.base + ext));
  const std::string owner = std::to_string(account.uid()) + ":" + std::to_string(account.gid());
  ASSERT_EQ(std::system(("chown -R " + owner + " " + state + " " + logs).c_str()), 0);
  ::chmod(scratch.str().c_str(), 0755);
  const ProgramsTheAccountReaches programs(scratch);
  write_file(scratch / "defaults", "DAEMON=" + built("pbhost") + "\nPIDFILE=" + pid_file +
                                       "\nLISTEN=127.0.0.1:0\nNODES=2\nACCOUNT=" + account.name() + "\nCONF=" +
                                       library.ini + "\nLOG=" + logs + "/pbhost.log\nPEX=" + built("glidran.pex") +
                                       "\nSTATE=" + state + "\nRUN=" + scratch.str() + "/run\n");
  const auto script = [&](const char* action) {
    return run({"/bin/sh", source_file("packaging/examples/sysvinit/glidran"), action},
               {"/dev/null", "", {"GLIDRAN_DEFAULTS=" + scratch.str() + "/defaults"}});
  };
  const auto log = [&] { return read_file(logs + "/pbhost.log"); };

  ASSERT_EQ(script("start").status, 0);
  ASSERT_TRUE(wait_until([&] { return log().find("listening") != std::string::npos; }, std::chrono::seconds(10)))
      << log();
  const int port = std::atoi(log().substr(log().find("127.0.0.1:") + 10).c_str());
  RawCaller ann(port);
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text() << log();
  EXPECT_EQ(script("status").status, 0);
  // The sysop's console reaches the server the recipe started, as root and through its run folder.
  const auto who = run({built("pbhost"), "--control", scratch.str() + "/run/control", "who"});
  EXPECT_EQ(who.status, 0) << who.err;
  EXPECT_NE(who.out.find("Ann"), std::string::npos) << who.out;

  // Upgraded in place as the account it became: then reloaded and stopped as before.
  ASSERT_EQ(script("upgrade").status, 0);
  EXPECT_TRUE(wait_until([&] {
    return log().find("upgraded program=" + built("pbhost") + " nodes=1") != std::string::npos;
  })) << log();
  ASSERT_EQ(script("reload").status, 0);
  EXPECT_TRUE(wait_until([&] { return log().find("log-file-reopened") != std::string::npos; })) << log();
  ann.send("b");
  EXPECT_TRUE(ann.wait_for("You chose Bulletins")) << "the caller stays on";

  ASSERT_EQ(script("stop").status, 0);
  EXPECT_TRUE(ann.wait_for("The system is going down now.")) << ann.text();
  EXPECT_FALSE(file_exists(pid_file));
  EXPECT_EQ(script("status").status, 3);
  EXPECT_NE(log().find(" shutdown"), std::string::npos) << log();
}

TEST_F(Service, SystemdSocketActivateStartsTheUnitsCommandByHand) {
  const std::string activate = "/usr/bin/systemd-socket-activate";
  if (!file_exists(activate)) GTEST_SKIP() << "no " << activate << " (Debian's systemd package)";
  // A port the kernel chose, given back for systemd-socket-activate to bind.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  ::close(probe);

  auto argv = node_server_argv(scratch, library, 2, {"--socket-activation"});
  argv.insert(argv.begin(), {activate, "--listen=127.0.0.1:" + std::to_string(port), "--fdname=telnet"});
  const std::string log = scratch / "activate.log";
  const test_support::Command command(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    command.exec_or_exit();
  }
  ::setpgid(pid, pid);
  ASSERT_TRUE(
      wait_until([&] { return read_file(log).find("Listening on") != std::string::npos; }, std::chrono::seconds(10)))
      << read_file(log);
  {
    RawCaller ann(port);
    EXPECT_TRUE(ann.log_on("Ann")) << ann.text() << read_file(log);
    ann.send("q");
    EXPECT_TRUE(ann.wait_closed());
  }
  EXPECT_TRUE(wait_until([&] { return read_file(log).find("logon node=1") != std::string::npos; })) << read_file(log);
  ::kill(pid, SIGTERM);
  int status = 0;
  EXPECT_TRUE(wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10)));
  ::kill(-pid, SIGKILL);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(log);
}

}  // namespace
}  // namespace e2e
