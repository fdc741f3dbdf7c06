// Floods that carry no keys, as a hostile caller sends them over loopback:
// telnet commands, repeated negotiation, big WebSocket messages and pings.
// Each is read no faster than the key rate takes (the rest waits in the
// kernel, so the sender is slowed down), is answered a bounded amount, and
// leaves the node's memory bounded. The figures are in the bench; these
// cases check bytes, not time.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <string>

#include "node_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kIac = '\xff', kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kNop = '\xf1', kAyt = '\xf6';

// A kilobyte of kB from one pattern.
std::string repeated(const std::string& pattern, std::size_t kb) {
  std::string out;
  while (out.size() < kb * 1024) out += pattern;
  return out;
}

// One masked (zero key) WebSocket frame from the client.
std::string client_frame(unsigned char opcode, const std::string& payload) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame += std::string(4, '\0');
  return frame + payload;
}

// The most memory the process has held, in KiB (VmHWM).
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Flood {
  const char* what;
  bool web;
  std::string burst;     // sent again and again
  bool cut_off = false;  // a flood no client of ours sends ends the call
};

TEST(Flood, EveryKindIsReadAtTheKeyRateAndAnsweredABoundedAmount) {
  const std::string sixty_kb(60 * 1024, 'z');
  const std::vector<Flood> floods{
      {"IAC NOP", false, repeated({kIac, kNop}, 64)},
      {"AYT", false, repeated({kIac, kAyt}, 64)},
      {"NAWS", false, repeated({kIac, kSb, '\x1f', 0, 80, 0, 24, kIac, kSe}, 64)},
      {"TTYPE IS", false, repeated({kIac, kSb, '\x18', 0, 'x', 't', 'e', 'r', 'm', kIac, kSe}, 64)},
      {"an unfinished SB", false, std::string{kIac, kSb, '\x18', 0} + repeated("x", 64)},
      {"WILL ECHO", false, repeated({kIac, kWill, '\x01'}, 63)},
      {"60 KB messages", true, client_frame(2, sixty_kb)},
      {"pings", true, repeated(client_frame(9, "ping"), 64), true},
  };
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.what);
    Scratch scratch;
    Library library{scratch};
    std::vector<std::string> args{"--key-rate", "50"};
    if (flood.web) args.insert(args.end(), {"--listen-web", "127.0.0.1:0", "--web-root", GLIDRAN_WEB_ROOT});
    NodeServer server(scratch, library, 1, args);
    ASSERT_TRUE(server.started()) << server.log();
    RawCaller caller(server.port());
    if (flood.web) {
      caller.send(
          "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }
    ASSERT_TRUE(caller.wait_for("What is your name?")) << caller.text() << server.log();
    // Logging on, the caller has a process and no node yet.
    ASSERT_EQ(server.children().size(), 1u);
    const pid_t node = server.children().front();
    const std::size_t before = caller.received();
    const long start_kib = peak_kib(node);

    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until && !caller.closed()) {
      const ssize_t n = ::send(caller.fd(), flood.burst.data(), flood.burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      caller.pump(5);
    }
    const long end_kib = peak_kib(node);
    // Unbounded, each of these was read as fast as it came (tens of
    // megabytes here, gigabytes from a client that does not read); what the
    // kernel buffers on loopback is about 4 MB.
    EXPECT_LT(sent, 16u << 20) << sent;
    EXPECT_LT(caller.received() - before, 64u * 1024) << "answers to the flood";
    if (flood.cut_off) {
      EXPECT_TRUE(caller.wait_closed(5s)) << "cut off";
    }
    if (end_kib > 0) {
      EXPECT_LT(end_kib - start_kib, 8 * 1024) << start_kib << " KiB to " << end_kib;
    }
  }
}

}  // namespace
}  // namespace e2e
