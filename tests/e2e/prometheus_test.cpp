// The sysop's status server as their monitoring meets it: Debian's
// Prometheus scrapes /metrics of a running board, promtool checks the
// page, and /status tells how many are on, never who.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "node_server.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"

namespace e2e {
namespace {

constexpr const char* kPrometheus = "/usr/bin/prometheus";

// A loopback port nothing listens on just now, for a server that cannot
// tell which port the kernel gave it.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The inode of the socket listening on 127.0.0.1:port, from /proc/net/tcp.
std::string listening_inode(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::istringstream table(read_file("/proc/net/tcp"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() > 9 && f[1] == local && f[3] == "0A") return f[9];
  }
  return {};
}

// Prometheus with a scratch configuration and storage, scraping one target
// every second; stopped (and its process group killed) when it goes.
class Prometheus {
 public:
  Prometheus(const Scratch& scratch, int target_port) : port_(free_port()) {
    const std::string config = scratch / "prometheus.yml";
    write_file(config,
               "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
               "scrape_configs:\n  - job_name: glidran\n    static_configs:\n"
               "      - targets: ['127.0.0.1:" +
                   std::to_string(target_port) + "']\n");
    const std::string log = scratch / "prometheus.log";
    std::vector<std::string> argv{kPrometheus, "--config.file=" + config,
                                  "--storage.tsdb.path=" + (scratch / "tsdb").string(),
                                  "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"};
    const test_support::Command command(argv);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      command.exec_or_exit();
    }
    ::setpgid(pid_, pid_);
  }
  ~Prometheus() {
    ::kill(pid_, SIGTERM);
    if (!wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 15s)) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Prometheus(const Prometheus&) = delete;
  Prometheus& operator=(const Prometheus&) = delete;

  bool ready() const {
    return wait_until([&] { return test_support::http_get(port_, "/-/ready").status == 200; }, 60s);
  }
  // The API's answer to an instant query (PromQL already URL-encoded).
  std::string query(const std::string& encoded) const {
    return test_support::http_get(port_, "/api/v1/query?query=" + encoded).body;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

TEST(StatusServer, PrometheusScrapesTheBoardAndStatusCountsTheCallers) {
  ASSERT_EQ(::access(kPrometheus, X_OK), 0) << "Debian's prometheus package is needed";
  Scratch scratch;
  Library library(scratch);
  NodeServer server(scratch, library, 3, {"--status-listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.started()) << server.log();
  const int status = server.status_port();
  ASSERT_GT(status, 0) << server.log();

  RawCaller bob(server.port());
  ASSERT_TRUE(bob.log_on("Bob"));
  {
    RawCaller ann(server.port());
    ASSERT_TRUE(ann.log_on("Ann"));
    ann.send("q");
    ASSERT_TRUE(ann.wait_closed());
  }
  ASSERT_TRUE(server.wait_log("why=quit")) << server.log();
  // Ann's node has ended: its lock file goes, Bob's stays while his node lives.
  const auto locks = [&] { return test_support::entries(scratch / "run"); };
  EXPECT_TRUE(wait_until([&] { return locks().size() == 1; })) << locks().size();
  ASSERT_EQ(locks().size(), 1u);
  EXPECT_TRUE(locks()[0].ends_with("-node1.lock")) << locks()[0];

  const auto now = test_support::http_get(status, "/status");
  EXPECT_EQ(now.status, 200);
  EXPECT_EQ(now.content_type, "application/json");
  EXPECT_NE(now.body.find("\"nodes_in_use\": 1"), std::string::npos) << now.body;
  EXPECT_NE(now.body.find("{\"node\": 1, \"state\": \"online\"}"), std::string::npos) << now.body;
  EXPECT_EQ(now.body.find("Bob"), std::string::npos) << "who is on is the sysop's, over the console: " << now.body;
  EXPECT_EQ(now.body.find("127.0.0.1"), std::string::npos) << now.body;

  // Bob's node keeps nothing of the status server's: not its listening socket, not its epoll.
  const pid_t node = server.node_pid(1);
  ASSERT_GT(node, 0) << server.log();
  const std::string listening = "socket:[" + listening_inode(status) + "]";
  ASSERT_NE(listening, "socket:[]");
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(node) + "/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    EXPECT_NE(target, listening);
    EXPECT_EQ(target.find("eventpoll"), std::string::npos) << target;
  }

  const auto page = test_support::http_get(status, "/metrics");
  ASSERT_EQ(page.status, 200);
  // What the node processes counted, in the memory they share with the listener.
  const auto sample = [&](const std::string& name) {
    const auto at = ("\n" + page.body).find("\n" + name + " ");
    return at == std::string::npos ? -1.0 : std::stod(page.body.substr(at + name.size() + 1));
  };
  EXPECT_GT(sample("glidran_sent_bytes_total"), 1000) << page.body;
  EXPECT_GT(sample("glidran_marquee_steps_total"), 0) << page.body;
  EXPECT_EQ(sample("glidran_logon_seconds_count"), 2) << page.body;
  EXPECT_EQ(sample("glidran_events_delivered_total"), 2) << "Ann's log-on and log-off, told to Bob: " << page.body;
  write_file(scratch / "metrics", page.body);
  test_support::RunOptions check;
  check.stdin_path = scratch / "metrics";
  const Exit checked = run({"/usr/bin/promtool", "check", "metrics"}, check);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err << page.body;

  Prometheus prometheus(scratch, status);
  ASSERT_TRUE(prometheus.ready()) << read_file(scratch / "prometheus.log");
  // glidran_calls_total{end="quit"} and glidran_nodes_in_use, as scraped.
  const std::string calls = "glidran_calls_total%7Bend%3D%22quit%22%7D";
  std::string answer;
  EXPECT_TRUE(wait_until(
      [&] {
        answer = prometheus.query(calls);
        return answer.find("\"transport\":\"telnet\"") != std::string::npos;
      },
      60s))
      << answer << read_file(scratch / "prometheus.log");
  EXPECT_NE(answer.find("\"job\":\"glidran\""), std::string::npos) << answer;
  EXPECT_NE(answer.find(",\"1\"]"), std::string::npos) << "one call ended with a quit: " << answer;
  const std::string in_use = prometheus.query("glidran_nodes_in_use");
  EXPECT_NE(in_use.find(",\"1\"]"), std::string::npos) << in_use;
  const std::string up = prometheus.query("up%7Bjob%3D%22glidran%22%7D");
  EXPECT_NE(up.find(",\"1\"]"), std::string::npos) << up;
}

}  // namespace
}  // namespace e2e
