// The least a caller at the menu can cost on this machine, two ways:
//   process: COUNT processes that each only sleep a marquee step and send
//            its bytes over loopback TCP;
//   loop:    one process, one event loop and one timer for all COUNT
//            callers, sending each its bytes every step.
// Each counts only the CPU of its own steps, from the first to the last
// (not a fork, a connect or an exit), divided by the time they took. The
// receiving end (this process) is in neither. Prints two lines,
// "process F" and "loop F", F the CPU a second per caller as a share of
// one core.
//   step_floor COUNT SECONDS STEP_MS BYTES
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4096) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("step_floor: listen");
    std::exit(1);
  }
  return fd;
}

int connected(const sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
  return fd;
}

double seconds_of(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// CPU and wall time of the steps alone.
struct Spent {
  double cpu = 0;
  double wall = 0;
};

Spent process_steps(int fd, int seconds, int step_ms, std::size_t bytes) {
  const std::string step(bytes, 'x');
  const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds_of(CLOCK_MONOTONIC);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    ::poll(nullptr, 0, step_ms);
    if (::send(fd, step.data(), step.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) _exit(1);
  }
  return {seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0, seconds_of(CLOCK_MONOTONIC) - wall0};
}

Spent loop_steps(const std::vector<int>& fds, int seconds, int step_ms, std::size_t bytes) {
  const std::string step(bytes, 'x');
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  const timespec period{step_ms / 1000, (step_ms % 1000) * 1'000'000L};
  const itimerspec every{period, period};
  ::timerfd_settime(timer, 0, &every, nullptr);
  const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds_of(CLOCK_MONOTONIC);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd p{timer, POLLIN, 0};
  while (std::chrono::steady_clock::now() < end) {
    if (::poll(&p, 1, -1) <= 0) continue;
    std::uint64_t ticks = 0;
    if (::read(timer, &ticks, sizeof ticks) != sizeof ticks) continue;
    for (const int fd : fds) {
      if (::send(fd, step.data(), step.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) _exit(1);
    }
  }
  const Spent spent{seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0, seconds_of(CLOCK_MONOTONIC) - wall0};
  ::close(timer);
  return spent;
}

// Reads every line until all have closed.
void drain(int listener, int count) {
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: step_floor COUNT SECONDS STEP_MS BYTES\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  const int step_ms = std::atoi(argv[3]);
  const auto bytes = static_cast<std::size_t>(std::atol(argv[4]));
  sockaddr_in address{};
  const int listener = listening_socket(address);

  // Each sender tells its own steps' figures down one pipe.
  int figures[2];
  if (::pipe(figures) != 0) return 1;
  for (int i = 0; i < count; ++i) {
    if (::fork() == 0) {
      ::close(figures[0]);
      const Spent spent = process_steps(connected(address), seconds, step_ms, bytes);
      if (::write(figures[1], &spent, sizeof spent) != sizeof spent) _exit(1);
      _exit(0);
    }
  }
  ::close(figures[1]);
  drain(listener, count);
  double process_share = 0;
  for (Spent spent; ::read(figures[0], &spent, sizeof spent) == sizeof spent;) process_share += spent.cpu / spent.wall;
  while (::wait(nullptr) > 0) {
  }

  // One loop for all: its sockets made first, its steps then measured alone.
  const pid_t looper = ::fork();
  if (looper == 0) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(connected(address));
    const Spent spent = loop_steps(fds, seconds, step_ms, bytes);
    std::printf("process %.6f\nloop %.6f\n", process_share / count, spent.cpu / spent.wall / count);
    std::fflush(stdout);
    _exit(0);
  }
  drain(listener, count);
  ::waitpid(looper, nullptr, 0);
  return 0;
}
