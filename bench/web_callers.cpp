// Browser callers for the benchmarks, on Boost.Beast's client side: each
// opens a WebSocket ("binary"), answers the telnet options and the terminal
// probe as the web page does (ansi-bbs, 80x25, CP437, a VT220's device
// attributes), types a name and reads what the board sends.
//   web_callers PORT COUNT      log COUNT callers on; "ready" once each has
//                               seen a marquee step; read until stdin ends
//   web_callers --logon PORT N  N log-ons, one after another: the ms from the
//                               Enter after the name to the first step
//   web_callers --steps PORT N  one caller's next N messages (a step each) at
//                               the menu: "PAYLOAD WIRE", mean bytes a step
//                               inside the frames and with their headers
#include <poll.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kTtype = 24, kNaws = 31;
const std::string kBandRow = "\x1b[5;";  // the cursor goes to the band's row: a marquee step
// The probe's queries, and what the page answers: xterm.js moves two
// columns for the two bytes of a UTF-8 letter, as a CP437 terminal does.
const std::string kAttributesQuery = "\x1b[c", kPositionQuery = "\x1b[6n";
const std::string kAttributesAnswer = "\x1b[?62;22c";

std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

class Caller {
 public:
  Caller(net::io_context& io, int port, std::string name) : ws_(io), name_(std::move(name)) {
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(beast::http::field::sec_websocket_protocol, "binary"); }));
    ws_.binary(true);
    ws_.handshake("127.0.0.1", "/");
    read();
  }
  bool at_menu() const { return stepped_; }
  // The sizes of the messages after the first step.
  const std::vector<std::size_t>& step_sizes() const { return step_sizes_; }
  bool dropped() const { return dropped_; }
  double logon_ms() const { return std::chrono::duration<double, std::milli>(first_step_ - entered_).count(); }

 private:
  void read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        dropped_ = true;
        return;
      }
      const std::string chunk = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      take(chunk);
      read();
    });
  }

  void take(const std::string& chunk) {
    if (chunk.find(bytes({kIac, kDo, kTtype})) != std::string::npos) send(bytes({kIac, kWill, kTtype}));
    if (chunk.find(bytes({kIac, kDo, kNaws})) != std::string::npos) {
      send(bytes({kIac, kWill, kNaws, kIac, kSb, kNaws, 0, 80, 0, 25, kIac, kSe}));
    }
    if (chunk.find(bytes({kIac, kSb, kTtype, 1, kIac, kSe})) != std::string::npos) {
      send(bytes({kIac, kSb, kTtype, 0}) + "ansi-bbs" + bytes({kIac, kSe}));
    }
    if (stepped_) step_sizes_.push_back(chunk.size());
    if (!named_) answer_probe(chunk);
    seen_ += chunk;
    if (!named_ && seen_.find("your name?") != std::string::npos) {
      named_ = true;
      seen_.clear();
      entered_ = Clock::now();
      send(name_ + "\r");
    } else if (named_ && !stepped_ && seen_.find(kBandRow) != std::string::npos) {
      stepped_ = true;
      first_step_ = Clock::now();
    }
    if (stepped_) seen_.clear();
  }

  void answer_probe(const std::string& chunk) {
    for (std::size_t at = 0; at < chunk.size(); ++at) {
      if (chunk.compare(at, kAttributesQuery.size(), kAttributesQuery) == 0) send(kAttributesAnswer);
      if (chunk.compare(at, kPositionQuery.size(), kPositionQuery) == 0) {
        send(++positions_ == 1 ? "\x1b[1;1R" : "\x1b[1;3R");
      }
    }
  }

  // Small writes, one at a time: the options are answered before the name.
  void send(std::string text) {
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write_next();
  }
  void write_next() {
    ws_.async_write(net::buffer(queue_.front()), [this](beast::error_code ec, std::size_t) {
      if (ec) {
        dropped_ = true;
        return;
      }
      queue_.erase(queue_.begin());
      if (!queue_.empty()) write_next();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::vector<std::string> queue_;
  std::string name_;
  std::string seen_;
  std::vector<std::size_t> step_sizes_;
  int positions_ = 0;
  bool named_ = false;
  bool stepped_ = false;
  bool dropped_ = false;
  Clock::time_point entered_, first_step_;
};

bool run_until(net::io_context& io, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = Clock::now() + limit;
  while (!done() && Clock::now() < give_up) {
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
  }
  return done();
}

int hold(int port, int count) {
  net::io_context io;
  std::vector<std::unique_ptr<Caller>> callers;
  for (int n = 0; n < count; ++n)
    callers.push_back(std::make_unique<Caller>(io, port, "Web caller " + std::to_string(n + 1)));
  const auto all = [&](auto test) {
    for (const auto& caller : callers) {
      if (!test(*caller)) return false;
    }
    return true;
  };
  if (!run_until(
          io, [&] { return all([](const Caller& c) { return c.at_menu() || c.dropped(); }); },
          std::chrono::seconds(60)) ||
      !all([](const Caller& c) { return !c.dropped(); })) {
    std::puts("failed");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) break;  // stdin ended (or said anything): done
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
  }
  std::puts(all([](const Caller& c) { return !c.dropped(); }) ? "held" : "dropped");
  return 0;
}

int logons(int port, int runs) {
  for (int n = 0; n < runs; ++n) {
    net::io_context io;
    Caller caller(io, port, "Timer");
    if (!run_until(
            io, [&] { return caller.at_menu() || caller.dropped(); }, std::chrono::seconds(20)) ||
        caller.dropped()) {
      std::puts("failed");
      return 1;
    }
    std::printf("%.3f\n", caller.logon_ms());
  }
  return 0;
}

// A server's frame header: 2 bytes up to 125 of payload, 4 up to 65535.
std::size_t frame_header(std::size_t payload) { return payload < 126 ? 2 : payload < 65536 ? 4 : 10; }

int step_bytes(int port, std::size_t steps) {
  net::io_context io;
  Caller caller(io, port, "Bytes");
  if (!run_until(
          io, [&] { return caller.step_sizes().size() >= steps || caller.dropped(); }, std::chrono::seconds(60)) ||
      caller.dropped()) {
    std::puts("failed");
    return 1;
  }
  double payload = 0, wire = 0;
  for (std::size_t n = 0; n < steps; ++n) {
    payload += static_cast<double>(caller.step_sizes()[n]);
    wire += static_cast<double>(caller.step_sizes()[n] + frame_header(caller.step_sizes()[n]));
  }
  std::printf("%.3f %.3f\n", payload / static_cast<double>(steps), wire / static_cast<double>(steps));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--logon") return logons(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--steps") return step_bytes(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3) return hold(std::atoi(argv[1]), std::atoi(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_callers: %s\n", e.what());
    return 1;
  }
  std::fputs("usage: web_callers PORT COUNT | web_callers --logon PORT RUNS | web_callers --steps PORT N\n", stderr);
  return 2;
}
