// The node server against bots, as they meet it over loopback: a client
// that hammers, ranges that are denied, a slow-loris at the name prompt
// and a flood of keys. Every case checks what the other callers saw.
// (What each costs, in CPU and time, is measured by the benchmarks.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "node_server.h"
#include "tests/support/http_client.h"

namespace e2e {
namespace {

// The value of a sample on the metrics page, -1 when it is not there.
double metric(int port, const std::string& sample) {
  const std::string page = test_support::http_get(port, "/metrics").body;
  const auto at = ("\n" + page).find("\n" + sample + " ");
  return at == std::string::npos ? -1 : std::stod(page.substr(at + sample.size() + 1));
}

class Defence : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
};

TEST_F(Defence, AHammeringAddressIsRefusedForItsBlockWhileOthersAreServed) {
  NodeServer server(
      scratch, library, 4,
      {"--rate-connects", "3", "--rate-seconds", "30", "--rate-block-minutes", "2", "--status-listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller ann(server.port(), "127.0.0.2");
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();

  for (int i = 0; i < 3; ++i) {
    RawCaller bot(server.port(), "127.0.0.3");
    EXPECT_TRUE(bot.wait_for("What is your name?")) << i << bot.text();
  }
  for (int i = 0; i < 5; ++i) {
    RawCaller bot(server.port(), "127.0.0.3");
    EXPECT_TRUE(bot.wait_for("Too many calls from your address: please call again in 2 minutes.")) << i << bot.text();
    EXPECT_TRUE(bot.wait_closed());
  }
  EXPECT_TRUE(server.wait_log("block-start peer=127.0.0.3 duration=120s why=more-than-3-calls-in-30s")) << server.log();
  const std::string log = server.log();
  EXPECT_EQ(log.find("block-start"), log.rfind("block-start")) << "one block, logged once\n" << log;
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.3:")) << log;
  EXPECT_NE(log.find("why=rate-block"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused peer=127.0.0.3:"), log.rfind("refused peer=127.0.0.3:"))
      << "five refusals, one line: the rest are counted once a minute\n"
      << log;

  // Another address is served, and the caller who was on still is.
  RawCaller cy(server.port(), "127.0.0.4");
  EXPECT_TRUE(cy.log_on("Cy")) << cy.text();
  ann.send("w");
  EXPECT_TRUE(ann.wait_for("Callers on line now")) << ann.text();

  const int status = server.status_port();
  EXPECT_EQ(metric(status, "glidran_connections_refused_total{reason=\"rate-block\"}"), 5);
  EXPECT_EQ(metric(status, "glidran_blocked_address_groups"), 1);
}

TEST_F(Defence, DeniedRangesAndTheDenyFileRefuseOverIpv4AndIpv6) {
  const bool ipv6 = has_ipv6_loopback();
  write_file(scratch / "deny", "# bots\n127.0.0.6\n" + std::string(ipv6 ? "::1/128\n" : ""));
  std::vector<std::string> extra{"--deny", "127.0.0.4/31", "--deny-file", scratch / "deny"};
  if (ipv6) extra.insert(extra.end(), {"--listen", "[::]:0"});
  NodeServer server(scratch, library, 4, extra);
  ASSERT_TRUE(server.started()) << server.log();

  for (const char* from : {"127.0.0.5", "127.0.0.6"}) {
    RawCaller denied(server.port(), from);
    EXPECT_TRUE(denied.wait_for("This system takes no calls from your address.")) << from << denied.text();
    EXPECT_TRUE(denied.wait_closed()) << from;
  }
  EXPECT_TRUE(server.wait_log("refused peer=127.0.0.5:")) << server.log();
  EXPECT_NE(server.log().find("why=denied"), std::string::npos) << server.log();
  RawCaller outside(server.port(), "127.0.0.9");
  EXPECT_TRUE(outside.wait_for("What is your name?"));
  if (ipv6) {
    RawCaller over_ipv6(server.port(), "::1");
    EXPECT_TRUE(over_ipv6.wait_for("This system takes no calls from your address.")) << over_ipv6.text();
  }

  // A deny file it cannot use stops the server before it takes a call.
  write_file(scratch / "bad", "127.0.0.1\n127.0.0.300\n");
  const auto argv = node_server_argv(scratch, library, 2, {"--listen", "127.0.0.1:0", "--deny-file", scratch / "bad"});
  const Exit refused = run(argv);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bad, line 2: \"127.0.0.300\" is no address range"), std::string::npos) << refused.err;
  const Exit typo = run(node_server_argv(scratch, library, 2, {"--listen", "127.0.0.1:0", "--deny", "10.0.0.1/8"}));
  EXPECT_EQ(typo.status, 2);
  EXPECT_NE(typo.err.find("has bits set beyond its /8"), std::string::npos) << typo.err;
}

// In a network namespace of this test's own process (it goes with the
// process), with addresses of two IPv6 /64s on its loopback.
bool enter_namespace_with_ipv6_networks() {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
  for (const char* command :
       {"ip link set lo up", "ip -6 addr add 2001:db8:1:2::1/64 dev lo nodad",
        "ip -6 addr add 2001:db8:1:2::2/64 dev lo nodad", "ip -6 addr add 2001:db8:1:3::1/64 dev lo nodad"}) {
    if (std::system((std::string(command) + " 2>/dev/null").c_str()) != 0) return false;
  }
  return true;
}

TEST_F(Defence, OneIpv6Slash64CountsAsOneAddressForTheLimitAndTheRateBlock) {
  if (!enter_namespace_with_ipv6_networks()) GTEST_SKIP() << "needs root for a network namespace of its own";
  NodeServer server(scratch, library, 4, {"--listen", "[::]:0", "--max-per-address", "1", "--rate-connects", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller first(server.port(), "2001:db8:1:2::1");
  ASSERT_TRUE(first.log_on("Ann")) << first.text();
  RawCaller neighbour(server.port(), "2001:db8:1:2::2");
  EXPECT_TRUE(neighbour.wait_for("Too many calls from your address at once")) << neighbour.text();
  RawCaller next_network(server.port(), "2001:db8:1:3::1");
  EXPECT_TRUE(next_network.wait_for("What is your name?")) << "another /64 is another address";
  RawCaller third(server.port(), "2001:db8:1:2::2");
  EXPECT_TRUE(third.wait_for("Too many calls from your address: please call again in 10 minutes.")) << third.text();
  EXPECT_TRUE(server.wait_log("block-start peer=2001:db8:1:2::/64 duration=600s")) << server.log();
  EXPECT_FALSE(first.closed()) << "the caller who was on stays";
}

TEST_F(Defence, SighupReadsTheDenyFileAgainAndABadOneKeepsTheOldList) {
  write_file(scratch / "deny", "127.0.0.5\n");
  NodeServer server(scratch, library, 4, {"--deny-file", scratch / "deny"});
  ASSERT_TRUE(server.started()) << server.log();
  const auto served = [&](const char* from) {
    RawCaller caller(server.port(), from);
    return caller.wait_for("What is your name?", 10s);
  };
  EXPECT_FALSE(served("127.0.0.5"));
  EXPECT_TRUE(served("127.0.0.6"));

  write_file(scratch / "deny", "127.0.0.6\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  EXPECT_TRUE(wait_until([&] { return served("127.0.0.5"); }, 10s)) << server.log();
  EXPECT_FALSE(served("127.0.0.6"));

  write_file(scratch / "deny", "127.0.0.7\n127.0.0.999\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  EXPECT_TRUE(server.wait_log("deny-file-kept")) << server.log();
  EXPECT_NE(server.log().find("deny, line 2: "), std::string::npos) << server.log();
  EXPECT_FALSE(served("127.0.0.6")) << "the list as it was";
  EXPECT_TRUE(served("127.0.0.7"));
}

TEST_F(Defence, ASlowLorisAtTheNamePromptIsDroppedAtTheDeadline) {
  NodeServer server(scratch, library, 3, {"--logon-seconds", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  RawCaller loris(server.port(), "127.0.0.2");
  ASSERT_TRUE(loris.wait_for("What is your name?"));
  RawCaller ann(server.port(), "127.0.0.3");
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();

  // Bytes the prompt ignores, and letters without an Enter, never meet it.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; !loris.closed() && std::chrono::steady_clock::now() < give_up; ++i) {
    loris.send(i % 2 ? "\x01" : "a");
    loris.pump(300);
  }
  EXPECT_TRUE(loris.closed());
  EXPECT_TRUE(loris.shows("You have not given your name within 2 seconds: goodbye.")) << loris.text();
  EXPECT_TRUE(server.wait_log("why=logon-timeout")) << server.log();

  // The deadline is the prompt's only: Ann, on for longer, is still served.
  ann.send("w");
  EXPECT_TRUE(ann.wait_for("Callers on line now")) << ann.text();
  EXPECT_FALSE(ann.closed());
}

TEST_F(Defence, AFloodOfKeysIsDroppedBeyondTheRateWhileOthersAreServed) {
  // The log-on notices go where nobody looks: only the keys are under test.
  const std::string quiet = scratch / "quiet";
  ASSERT_EQ(::mkdir(quiet.c_str(), 0755), 0);
  write_file(library.ini, "[GLIDRAN]\r\nDQP_MSG=h:\\\r\n");
  NodeServer server(scratch, library, 3,
                    {"--key-rate", "50", "--status-listen", "127.0.0.1:0", "--drive", "H=" + quiet});
  ASSERT_TRUE(server.started()) << server.log();
  const int status = server.status_port();
  RawCaller ann(server.port(), "127.0.0.3");
  ASSERT_TRUE(ann.log_on("Ann")) << ann.text();
  RawCaller flood(server.port(), "127.0.0.2");
  ASSERT_TRUE(flood.log_on("Flood")) << flood.text();

  const std::string burst(64 * 1024, 'z');
  std::size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + 3s;
  bool ann_served = false;
  while (std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::send(flood.fd(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    flood.pump(5);  // the flooder reads its screen, so only its keys are at fault
    if (!ann_served) {
      ann.send("w");
      ann_served = ann.wait_for("Callers on line now", 10s);
      ann.send(" ");
    }
  }
  EXPECT_TRUE(ann_served) << ann.text();
  EXPECT_TRUE(ann.wait_for("Select an option")) << ann.text();
  EXPECT_FALSE(flood.closed()) << "a flooder is slowed down, not hung up on";
  EXPECT_TRUE(flood.wait_for("There is no option 'z' on this menu.")) << flood.text();
  EXPECT_GT(sent, 0u);
  EXPECT_TRUE(wait_until([&] { return metric(status, "glidran_keys_dropped_total") > 0; }, 10s));
  // The line is read no faster than 16 times the key rate: most of the flood never left the kernel.
  const double dropped = metric(status, "glidran_keys_dropped_total");
  EXPECT_LT(dropped, static_cast<double>(sent)) << sent << " sent";
}

}  // namespace
}  // namespace e2e
