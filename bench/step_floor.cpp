// The least a caller at the menu can cost on this machine: COUNT processes
// that each only sleep a marquee step and send its bytes over loopback
// TCP, read by this one. Prints their CPU a second, per process, as a
// share of one core.
//   step_floor COUNT SECONDS STEP_MS BYTES
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int listening_socket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 512) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("step_floor: listen");
    std::exit(1);
  }
  return fd;
}

// A node's part: a step's sleep and its one send, until the time is up.
[[noreturn]] void sender(const sockaddr_in& address, int seconds, int step_ms, std::size_t bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
  const std::string step(bytes, 'x');
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    ::poll(nullptr, 0, step_ms);
    if (::send(fd, step.data(), step.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) _exit(1);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: step_floor COUNT SECONDS STEP_MS BYTES\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  sockaddr_in address{};
  const int listener = listening_socket(address);
  for (int i = 0; i < count; ++i) {
    if (::fork() == 0) sender(address, seconds, std::atoi(argv[3]), static_cast<std::size_t>(std::atol(argv[4])));
  }
  std::vector<pollfd> lines;
  for (int i = 0; i < count; ++i) lines.push_back({::accept(listener, nullptr, nullptr), POLLIN, 0});
  int open = count;
  char buffer[65536];
  while (open > 0 && ::poll(lines.data(), lines.size(), -1) > 0) {
    for (pollfd& line : lines) {
      if (line.fd < 0 || line.revents == 0) continue;
      if (::recv(line.fd, buffer, sizeof buffer, 0) <= 0) {
        ::close(line.fd);
        line.fd = -1;
        --open;
      }
    }
  }
  while (::wait(nullptr) > 0) {
  }
  rusage used{};
  ::getrusage(RUSAGE_CHILDREN, &used);
  const auto seconds_of = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double cpu = seconds_of(used.ru_utime) + seconds_of(used.ru_stime);
  std::printf("%.6f\n", cpu / seconds / count);
  return 0;
}
