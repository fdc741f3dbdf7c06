// Two ends of a TCP connection over loopback: the server's end for the
// code under test, the client's end for the test to play the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace test_support {

class TcpPair {
 public:
  // client_receive_buffer: SO_RCVBUF of the client's end (0: the system's),
  // set before connecting so that the window it advertises follows it.
  explicit TcpPair(int client_receive_buffer = 0);
  ~TcpPair();
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;

  // The server's end, for code that takes it over and closes it itself.
  int release_server();
  int server() const { return server_; }
  int client() const { return client_; }

  void client_send(std::string_view bytes) const;
  // What arrives at the client within timeout_ms, up to max bytes (stops
  // early at end of stream); nullopt once the stream has ended and nothing came.
  std::optional<std::string> client_read(int timeout_ms, std::size_t max = 65536) const;
  // Everything until the server's end closes (bounded by timeout_ms).
  std::string client_read_to_end(int timeout_ms) const;
  void close_client();

 private:
  int server_ = -1;
  int client_ = -1;
};

// The code under test serving the server's end in a thread of its own.
// However the test ends, the client hangs up first and the thread is
// joined, so a failed assertion cannot leave it running.
class ServerThread {
 public:
  template <typename Serve>
  ServerThread(TcpPair& pair, Serve serve) : pair_(pair), thread_(std::move(serve)) {}
  ~ServerThread() { join(); }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  void join() {
    pair_.close_client();
    if (thread_.joinable()) thread_.join();
  }

 private:
  TcpPair& pair_;
  std::thread thread_;
};

}  // namespace test_support
