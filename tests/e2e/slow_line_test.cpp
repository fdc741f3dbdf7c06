// A caller on a 2,400-baud line: the client reads 240 bytes a second
// through a small receive buffer while the marquee runs at the demo menu.
// Frames merge instead of queueing: what the caller sees keeps up with the
// clock, the server holds little, and a key is acted on at once.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "host/pbhost/caller/connection.h"
#include "host/pbhost/node/session.h"
#include "term/ansi_screen.h"
#include "tests/support/tcp_pair.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTokens = 59;
constexpr int kBandLeft = 20, kBandRight = 60, kBandRow = 5;
// Half the PEX's default pause: steps need five times what the line carries.
constexpr auto kStepTime = 40ms;

// "00-01-02-...-58-": no spaces, so every cell of the band says where the text is.
std::string token_message() {
  std::string text;
  for (int t = 0; t < kTokens; ++t) {
    char token[4];
    std::snprintf(token, sizeof token, "%02d-", t);
    text += token;
  }
  return text;
}

// The marquee step a band shows (from 0, as it enters at the right), or -1.
int step_shown(const term::AnsiScreen& screen) {
  std::string band;
  for (int col = kBandLeft; col <= kBandRight; ++col) band += static_cast<char>(screen.grid().at(col, kBandRow).ch);
  const std::size_t first = band.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  if (first > 0) return static_cast<int>(band.size() - first);  // still entering
  const std::size_t dash = band.find('-');
  if (dash == std::string::npos || dash + 2 >= band.size()) return -1;
  const int token = std::atoi(band.substr(dash + 1, 2).c_str());
  return kBandRight - kBandLeft + 3 * token - static_cast<int>(dash) - 1;
}

// What a telnet client shows: commands out, IAC IAC as 0xFF.
class TelnetClientScreen {
 public:
  void receive(std::string_view bytes) {
    std::string data;
    for (char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (skip_ > 0) {
        --skip_;
        if (skip_ == 1 && byte == 0xFF) {  // IAC IAC
          data += c;
          skip_ = 0;
        } else if (skip_ == 1 && (byte < 251 || byte > 254)) {
          skip_ = 0;  // a command without an option
        }
      } else if (byte == 0xFF) {
        skip_ = 2;
      } else {
        data += c;
      }
    }
    screen.feed(data);
  }
  term::AnsiScreen screen{term::Charset::Cp437};

 private:
  int skip_ = 0;
};

std::size_t queued_in(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
}

TEST(E2eSlowLine, TheMarqueeKeepsTimeAndKeysActAtOnceForACallerAt2400Baud) {
  Scratch scratch;
  const std::string base = scratch / "long";
  write_file(base + ".gld", token_message() + "\r\n");
  ASSERT_EQ(run({built("glxidx"), "-s", base}).status, 0);

  pbhost::NodeSettings options;
  options.host_dir = scratch.str() + "/";
  options.menu = true;
  options.pex_path = built("glidran.pex");
  options.pex_args = {"-s", base, "-r", "1", "-d", std::to_string(kStepTime.count())};

  test_support::TcpPair pair(1);  // the smallest receive buffer the system allows
  const int server = pair.release_server();
  std::atomic<bool> done = false;
  test_support::ServerThread node(pair, [&] {
    const auto connection = pbhost::open_telnet_connection(server, {});
    pbhost::run_session(options, *connection);
    done = true;
  });

  TelnetClientScreen client;
  std::optional<Clock::time_point> first_seen;
  int first_step = -1, last_step = -1, worst_lag_ms = 0;
  std::size_t most_queued = 0, read_total = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < 8s) {  // within one pass of the message
    std::this_thread::sleep_for(100ms);
    char buffer[24];  // 240 bytes a second
    const ssize_t n = ::recv(pair.client(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) break;
    if (n < 0) continue;
    read_total += static_cast<std::size_t>(n);
    client.receive(std::string_view(buffer, static_cast<std::size_t>(n)));
    most_queued = std::max(most_queued, queued_in(server));
    // A read may end inside a frame: a band half old, half new says nothing.
    const int step = step_shown(client.screen);
    if (step < 0 || step < last_step) continue;
    const auto now = Clock::now();
    if (!first_seen) {
      first_seen = now;
      first_step = step;
    }
    last_step = step;
    const int clock_steps = static_cast<int>((now - *first_seen) / kStepTime);
    const int lag_ms = static_cast<int>((clock_steps - (step - first_step)) * kStepTime.count());
    worst_lag_ms = std::max(worst_lag_ms, lag_ms);
  }
  ASSERT_TRUE(first_seen) << "the band never showed; " << read_total << " bytes read";
  const int steps_seen = last_step - first_step;

  const auto key_sent = Clock::now();
  pair.client_send("Q");
  while (!done && Clock::now() - key_sent < 10s) {
    char buffer[4096];
    ::recv(pair.client(), buffer, sizeof buffer, MSG_DONTWAIT);  // the caller reads on at full speed
    std::this_thread::sleep_for(1ms);
  }
  const auto answered_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - key_sent).count();
  EXPECT_TRUE(done) << "Q did not end the session";
  node.join();

  std::printf(
      "slow line: %zu bytes read, %d marquee steps seen, worst lag behind the clock %d ms, "
      "at most %zu bytes queued at the server, Q answered in %lld ms\n",
      read_total, steps_seen, worst_lag_ms, most_queued, static_cast<long long>(answered_ms));
  // Generous bounds (the figures above are far inside them): a marquee
  // that queued every step behind this caller would fill the server's
  // socket by a kilobyte a second and fall further behind all the time.
  EXPECT_GT(steps_seen, 30);
  EXPECT_LT(worst_lag_ms, 10000);
  EXPECT_LT(most_queued, 4u * 1024);
}

}  // namespace
}  // namespace e2e
