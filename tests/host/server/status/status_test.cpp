// The sysop's status and metrics: counters that every node process adds
// to, the pages made of them (checked by promtool and a JSON parser), and
// the HTTP server that must never hold the listener up.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/status/metrics_page.h"
#include "host/pbhost/server/status/status_page.h"
#include "host/pbhost/server/status/status_server.h"
#include "test_support.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"

namespace pbhost {
namespace {

using namespace std::chrono_literals;

// Matches a whole line, so "glidran_nodes 4" is not found inside "glidran_nodes 40". The newline
// put in front lets the page's first line match too; the last one needs its own newline at the
// end.
bool has_line(const std::string& page, const std::string& line) {
  return ("\n" + page).find("\n" + line + "\n") != std::string::npos;
}

TEST(MetricsPage, WhatEveryNodeProcessCountsAddsUpOnAPageThatPromtoolAccepts) {
  // Must exist before the forks: the children count into it, and the page made in this process has
  // to show their sums.
  metrics::SharedCounters counters;
  for (int node = 0; node < 3; ++node) {
    const pid_t child = ::fork();
    if (child == 0) {
      metrics::count(metrics::Count::BytesSent, 1000);
      metrics::count(metrics::Count::MarqueeSteps);
      metrics::count(metrics::Count::EventsDelivered, 2);
      // The times are 0.5, 15 and 15 s, which add up to 30.5. Buckets are cumulative: the first
      // time is in le="1" and still the only one in le="10", and all three are in le="20".
      metrics::count_logon_time(node == 0 ? 0.5 : 15);
      metrics::count_logon(node == 0 ? "new-user" : "wrong-password");
      // The number of accounts is set, not added to, so the one child that knows it gives the page
      // its 7.
      if (node == 2) metrics::set_accounts(7);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
  }
  metrics::count_call("telnet", SessionEnd::Quit, 100);
  // A call without a session end, as when its node died before it could report one, is counted as
  // "killed".
  metrics::count_call("telnet", std::nullopt, 5000);
  // An unknown transport goes under "other", as an unknown log-on result does below. The set of
  // labels stays fixed whatever text comes in.
  metrics::count_call("pigeon", SessionEnd::Quit, 1);
  metrics::count_refused(metrics::RefusalReason::RateBlock);
  metrics::count_logon("ok");
  metrics::count_logon("no-such-result");
  const std::string page = metrics_page(counters.block(), BoardGauges{4, 1, 2});

  // Reasons and results that have not occurred are expected with a 0, so that a series exists
  // before its first event. The three sessions in the +Inf bucket are the three count_call lines
  // above.
  for (const char* line : {
           "glidran_build_info{version=\"1.0.0\"} 1",
           "glidran_nodes 4",
           "glidran_nodes_in_use 1",
           "glidran_blocked_address_groups 2",
           "glidran_sent_bytes_total 3000",
           "glidran_marquee_steps_total 3",
           "glidran_events_delivered_total 6",
           "glidran_calls_total{transport=\"telnet\",end=\"quit\"} 1",
           "glidran_calls_total{transport=\"telnet\",end=\"killed\"} 1",
           "glidran_calls_total{transport=\"other\",end=\"quit\"} 1",
           "glidran_connections_refused_total{reason=\"rate-block\"} 1",
           "glidran_connections_refused_total{reason=\"busy\"} 0",
           "glidran_logon_seconds_bucket{le=\"1\"} 1",
           "glidran_logon_seconds_bucket{le=\"10\"} 1",
           "glidran_logon_seconds_bucket{le=\"20\"} 3",
           "glidran_logon_seconds_bucket{le=\"+Inf\"} 3",
           "glidran_logon_seconds_sum 30.5",
           "glidran_logon_seconds_count 3",
           "glidran_session_seconds_bucket{le=\"+Inf\"} 3",
           "glidran_logons_total{result=\"ok\"} 1",
           "glidran_logons_total{result=\"wrong-password\"} 2",
           "glidran_logons_total{result=\"locked\"} 0",
           "glidran_logons_total{result=\"new-user\"} 1",
           "glidran_logons_total{result=\"other\"} 1",
           "glidran_accounts 7",
       }) {
    EXPECT_TRUE(has_line(page, line)) << line << "\n" << page;
  }

  test_support::TempDir dir;
  test_support::write_file(dir / "metrics", page);
  test_support::RunOptions run;
  run.stdin_path = dir.file("metrics");
  // promtool reads the page from its standard input, which is why the page goes through a file
  // first.
  const auto checked = test_support::run({"/usr/bin/promtool", "check", "metrics"}, run);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

  // The JSON page is made from the same counter block and has to give the same totals.
  const std::string status = status_page(NodeTable(1), BoardFacts{0, 0, &counters.block()}, 0, StatusView::Counts);
  EXPECT_NE(status.find("\"logons\": {\"ok\": 1, \"wrong-password\": 2, \"locked\": 0, \"new-user\": 1, "
                        "\"store-down\": 0, \"other\": 1}, \"accounts\": 7, "),
            std::string::npos)
      << status;
}

// Until set_accounts has been called, both pages leave the field out; a 0 would read as a board
// without accounts.
TEST(MetricsPage, LeavesTheAccountsOutUntilTheyAreCounted) {
  metrics::SharedCounters counters;
  EXPECT_EQ(metrics_page(counters.block(), BoardGauges{}).find("glidran_accounts"), std::string::npos);
  EXPECT_EQ(status_page(NodeTable(1), BoardFacts{0, 0, &counters.block()}, 0, StatusView::Counts).find("accounts"),
            std::string::npos);
}

TEST(StatusPage, IsJsonThatListsEveryNodeAndWhoIsOn) {
  NodeTable table(3);
  // Nodes are numbered from 1 and the lowest free one is given out first, so the third stays free
  // for the last line of the page.
  ASSERT_EQ(table.claim(1'000'000, CallInfo{"telnet", "192.0.2.7:4000"}), 1);
  ASSERT_EQ(table.claim(1'000'000, CallInfo{"ssh", "[2001:db8::7]:50022"}), 2);
  table.set_terminal(2, "xterm-256color", "utf8");
  // The name holds what could break the JSON: quotes, a backslash at the end, and the byte 0x81,
  // which is not valid UTF-8 by itself and must come out as the two bytes of "ü".
  table.log_on(2, "Ann \"Big\" M\x81ller\\", 1'000'030);
  table.key_pressed(2, 1'000'080);
  const std::string page = status_page(table, BoardFacts{999'990, 1}, 1'000'090, StatusView::Callers);

  test_support::TempDir dir;
  test_support::write_file(dir / "status.json", page);
  // A real parser reads the page, so wrong escaping fails here whatever the text looks like.
  // Fields that are absent print as "-", which shows what each state leaves out.
  const std::string script =
      "import json,sys\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "b = d['board']\n"
      "print(b['nodes'], b['nodes_in_use'], b['blocked_address_groups'], b['started'])\n"
      "for n in d['nodes']:\n"
      "  print(n['node'], n['state'], n.get('user', '-'), n.get('seconds', '-'), n.get('since', '-'),\n"
      "        n.get('transport', '-'), n.get('address', '-'), n.get('terminal', '-'), n.get('charset', '-'),\n"
      "        n.get('idle_seconds', '-'))\n";
  test_support::write_file(dir / "read.py", script);
  const auto read = test_support::run({"/usr/bin/python3", dir.file("read.py"), dir.file("status.json")});
  ASSERT_EQ(read.status, 0) << read.err << page;
  // The page is made at 1'000'090. Node 1 counts its 90 s from the claim, node 2 its 60 s from the
  // log-on at 1'000'030, and its 10 idle seconds from the key at 1'000'080.
  EXPECT_EQ(
      read.out,
      "3 2 1 1970-01-12T13:46:30Z\n"
      "1 logging-on - 90 1970-01-12T13:46:40Z telnet 192.0.2.7:4000 - - -\n"
      "2 online Ann \"Big\" M\xc3\xbcller\\ 60 1970-01-12T13:47:10Z ssh [2001:db8::7]:50022 xterm-256color utf8 10\n"
      "3 free - - - - - - - -\n");
}

// What anyone who reaches the port sees: how many are on, never who or from where.
TEST(Status, TheCountsViewGivesNoCallersDetails) {
  NodeTable table(2);
  ASSERT_EQ(table.claim(1'000'000, CallInfo{"ssh", "192.0.2.7:4000"}), 1);
  table.set_terminal(1, "xterm-256color", "utf8");
  table.log_on(1, "Ann", 1'000'030);
  table.key_pressed(1, 1'000'080);
  const std::string page = status_page(table, BoardFacts{999'990, 0}, 1'000'090, StatusView::Counts);
  EXPECT_NE(page.find("\"nodes_in_use\": 1"), std::string::npos) << page;
  EXPECT_NE(page.find("{\"node\": 1, \"state\": \"online\"}"), std::string::npos) << page;
  // The same facts as a full page would show are in the table, so finding any of these words means
  // that the counts view let them through.
  for (const char* detail : {"Ann", "192.0.2", "4000", "ssh", "xterm", "utf8", "idle", "since"}) {
    EXPECT_EQ(page.find(detail), std::string::npos) << detail << " in " << page;
  }
}

// A bare connection for the tests that send a broken request, half of one or none, which an HTTP
// client would not do. The caller closes the descriptor.
int connect_raw(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The server as the listener runs it: polled, never waited on.
class StatusServerPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const ListenSocket socket = open_listen_socket(ListenAddress{"127.0.0.1", 0});
    ASSERT_GE(socket.fd, 0) << socket.error;
    // Port 0 let the kernel pick a free port; the number is read back from behind the last colon
    // of the address text.
    port = std::stoi(socket.where.substr(socket.where.rfind(':') + 1));
    server = std::make_unique<StatusServer>(
        socket.fd,
        [](std::string_view path) -> std::optional<Page> {
          if (path == "/metrics") return Page{std::string(kMetricsContentType), "glidran_nodes 1\n"};
          // Four megabytes do not fit into the socket at once, so the server has to go on with the
          // rest when the client has read some.
          if (path == "/big") return Page{"text/plain", std::string(4 * 1024 * 1024, 'x')};
          return std::nullopt;
        },
        client_time());
    // Once started, this thread alone drives the server; the tests reach it through the port and
    // the atomics.
    loop = std::thread([this] {
      while (!stop) {
        pollfd p{server->poll_fd(), server->poll_events(), 0};
        const int timeout = server->timeout_ms();
        // A timeout below 0 means that the server waits for nothing. It is cut to 20 ms like the
        // long ones, so that stop is noticed soon and ticks keep coming.
        const int n = ::poll(&p, 1, timeout < 0 || timeout > 20 ? 20 : timeout);
        if (n > 0) server->on_ready(p.revents);
        server->on_tick();
        busiest = std::max<std::size_t>(busiest, server->clients());
      }
    });
  }
  // Asked in SetUp and not in a constructor, so the override of a derived fixture takes effect.
  virtual std::chrono::milliseconds client_time() const { return 400ms; }
  void TearDown() override {
    stop = true;
    // The thread uses server and must be gone before the members are destroyed. It was not started
    // if SetUp gave up early, hence the question.
    if (loop.joinable()) loop.join();
  }

  // What the server sends until it closes (bounded).
  static std::string read_to_end(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // After 5 s without data or an end the text gets a mark, so a connection left open fails the
      // comparison instead of hanging the test.
      if (::poll(&p, 1, 5000) <= 0) return got + "<no close>";
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // An end and an error both count as closed.
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int port = 0;
  std::unique_ptr<StatusServer> server;
  std::thread loop;
  std::atomic<bool> stop{false};
  // The most clients seen after a tick. It does not go down again, so a test can still see a short
  // peak.
  std::atomic<std::size_t> busiest{0};
};

TEST_F(StatusServerPages, AnswersItsPagesAndRefusesWhatItDoesNotServe) {
  const auto metrics = test_support::http_get(port, "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.content_type, kMetricsContentType);
  EXPECT_EQ(metrics.body, "glidran_nodes 1\n");
  // The page function compares whole paths, so the server must cut off the query before it asks.
  EXPECT_EQ(test_support::http_get(port, "/metrics?x=1").status, 200);
  const auto head = test_support::http_get(port, "/metrics", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The page function returns nothing for this path, which becomes a 404; a method that is not
  // served gets 405 even on a known path.
  EXPECT_EQ(test_support::http_get(port, "/nothing").status, 404);
  EXPECT_EQ(test_support::http_get(port, "/metrics", "POST").status, 405);
  EXPECT_EQ(test_support::http_get(port, "/big").body.size(), 4u * 1024 * 1024)
      << "a reply larger than the socket takes at once";

  const int garbage = connect_raw(port);
  const std::string nonsense = "\x16\x03\x01 this is no HTTP\r\n\r\n";
  ::send(garbage, nonsense.data(), nonsense.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_to_end(garbage).substr(0, 12), "HTTP/1.1 400");
  ::close(garbage);

  const int huge = connect_raw(port);
  // The request is complete and well formed, so its size is the reason for the 400.
  const std::string header = "GET /metrics HTTP/1.1\r\nX-Pad: " + std::string(20'000, 'a') + "\r\n\r\n";
  ::send(huge, header.data(), header.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_to_end(huge).substr(0, 12), "HTTP/1.1 400") << "a request is bounded";
  ::close(huge);
}

TEST_F(StatusServerPages, ASlowOrSilentClientHoldsNobodyUpAndIsClosedInTime) {
  const int silent = connect_raw(port);
  // Both stay connected while the next request is served: one sends nothing, the other stops in
  // the middle of its request line. Their time here is 400 ms, well below the 5 s that read_to_end
  // waits.
  const int slow = connect_raw(port);
  ::send(slow, "GET /met", 8, MSG_NOSIGNAL);
  EXPECT_EQ(test_support::http_get(port, "/metrics").status, 200) << "served while two clients stall";
  EXPECT_EQ(read_to_end(silent), "") << "closed at its time, without a reply";
  EXPECT_EQ(read_to_end(slow), "");
  ::close(silent);
  ::close(slow);

  // More clients at once than it keeps: the others are closed, the server stays.
  std::vector<int> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(connect_raw(port));
  EXPECT_TRUE(test_support::wait_until([&] { return busiest >= 16; }, 10s));
  // Forty connections came in, but the server held no more than 16 at any look.
  EXPECT_LE(busiest, 16u);
  for (const int fd : crowd) ::close(fd);
  // Asked again until it works, because the places of the closed crowd come free over a few turns
  // of the loop.
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::http_get(port, "/metrics").status == 200; }, 10s));
}

// Clients that would hold their places for long: the newest still gets in.
class PatientStatusServer : public StatusServerPages {
 protected:
  // Long enough that no place comes free by timing out during the test; a new client can get in
  // only if the server gives up an older one.
  std::chrono::milliseconds client_time() const override { return 60s; }
};

TEST_F(PatientStatusServer, SilentClientsNeverShutMonitoringOut) {
  std::vector<int> silent;
  // Sixteen silent clients fill all the places, and each further one in the loop takes up the
  // place that the answered request left.
  for (int i = 0; i < 16; ++i) silent.push_back(connect_raw(port));
  ASSERT_TRUE(test_support::wait_until([&] { return busiest >= 16; }, 10s));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(test_support::http_get(port, "/metrics").status, 200) << "round " << round;
    silent.push_back(connect_raw(port));
  }
  EXPECT_LE(busiest, 16u);
  for (const int fd : silent) ::close(fd);
}

// A client may shut its side as soon as it has asked (nc -N, HTTP/1.0 tools):
// the request and the end then come in one read, and it is still answered.
TEST(StatusServerRequests, AClientThatShutsItsSideAfterAskingIsAnswered) {
  const ListenSocket socket = open_listen_socket(ListenAddress{"127.0.0.1", 0});
  ASSERT_GE(socket.fd, 0) << socket.error;
  // There is no thread here: the test calls the server itself, so the request and the end are both
  // waiting before it looks at the connection.
  StatusServer server(socket.fd, [](std::string_view) { return Page{"text/plain", "here\n"}; });
  const int asker = connect_raw(std::stoi(socket.where.substr(socket.where.rfind(':') + 1)));
  const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(asker, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // This ends the sending side alone; the reply can still come back.
  ASSERT_EQ(::shutdown(asker, SHUT_WR), 0);
  for (int wake = 0; wake < 2; ++wake) {  // the accept, then the request
    pollfd p{server.poll_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    server.on_ready(p.revents);
  }
  pollfd p{asker, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char reply[12] = {};
  // MSG_WAITALL collects the 12 bytes even if they arrive in pieces, and an error's -1 becomes an
  // empty string instead of a huge length.
  EXPECT_EQ(std::string(reply, std::max<ssize_t>(0, ::recv(asker, reply, sizeof reply, MSG_WAITALL))), "HTTP/1.1 200");
  ::close(asker);
}

// With no descriptor to spare, a waiting connection cannot be taken: the
// server must not wake its poll again at once, and takes it once it can.
TEST(StatusServerDescriptors, OutOfDescriptorsTheListeningSocketRestsAndTheCallWaits) {
  const ListenSocket socket = open_listen_socket(ListenAddress{"127.0.0.1", 0});
  ASSERT_GE(socket.fd, 0) << socket.error;
  StatusServer server(socket.fd, [](std::string_view) { return std::nullopt; });
  const int caller = connect_raw(std::stoi(socket.where.substr(socket.where.rfind(':') + 1)));
  // Looks without waiting whether the server's poll would wake right now.
  const auto ready = [&] {
    pollfd p{server.poll_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  ASSERT_TRUE(test_support::wait_until(ready, 5s));

  rlimit limits{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  // A soft limit of 0 makes each new descriptor fail while the open ones keep working. The hard
  // limit stays as it was, so that the soft one can be raised again.
  const rlimit none{0, limits.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // The limit holds for the whole process and is put back right after this call: ready() below
  // needs it, since poll refuses more entries than the limit allows and would look quiet for the
  // wrong reason.
  server.on_ready(POLLIN);
  ::setrlimit(RLIMIT_NOFILE, &limits);
  EXPECT_EQ(server.clients(), 0u);
  EXPECT_FALSE(ready()) << "the poll would wake at once again";
  // With the listening socket at rest no event would wake the server, so it must ask for a tick to
  // try again.
  EXPECT_GT(server.timeout_ms(), 0);

  // The ticks put the listening socket back after its rest, and the waiting call then makes the
  // poll ready again.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        server.on_tick();
        return ready();
      },
      5s));
  server.on_ready(POLLIN);
  EXPECT_EQ(server.clients(), 1u) << "the call waited in the backlog";
  ::close(caller);
}

}  // namespace
}  // namespace pbhost
