// Browser callers for the benchmarks, on Boost.Beast's client side: each
// opens a WebSocket ("binary"), answers the telnet options as the web page
// does (ansi-bbs, 80x25), types a name and reads what the board sends.
//   web_callers PORT COUNT      log COUNT callers on; "ready" once each has
//                               seen a marquee step; read until stdin ends
//   web_callers --logon PORT N  N log-ons, one after another: the ms from the
//                               Enter after the name to the first step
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

std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

class Caller {
 public:
  Caller(net::io_context& io, int port, std::string name) : ws_(io), name_(std::move(name)) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(beast::http::field::sec_websocket_protocol, "binary"); }));
    ws_.binary(true);
    ws_.handshake("127.0.0.1", "/");
    read();
  }
  bool at_menu() const { return stepped_; }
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
  for (int n = 0; n < count; ++n) callers.push_back(std::make_unique<Caller>(io, port, "Web caller " + std::to_string(n + 1)));
  const auto all = [&](auto test) {
    for (const auto& caller : callers) {
      if (!test(*caller)) return false;
    }
    return true;
  };
  if (!run_until(io, [&] { return all([](const Caller& c) { return c.at_menu() || c.dropped(); }); },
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
    if (!run_until(io, [&] { return caller.at_menu() || caller.dropped(); }, std::chrono::seconds(20)) ||
        caller.dropped()) {
      std::puts("failed");
      return 1;
    }
    std::printf("%.3f\n", caller.logon_ms());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--logon") return logons(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3) return hold(std::atoi(argv[1]), std::atoi(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_callers: %s\n", e.what());
    return 1;
  }
  std::fputs("usage: web_callers PORT COUNT | web_callers --logon PORT RUNS\n", stderr);
  return 2;
}
