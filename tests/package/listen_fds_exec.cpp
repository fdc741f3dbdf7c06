// Starts a program the way systemd starts a socket-activated service: a
// TCP socket listening on 127.0.0.1 (a free port) at file descriptor 3,
// LISTEN_FDS=1 and LISTEN_PID naming the program's own process, which the
// exec keeps. The port goes to PORTFILE first, whole.
//   listen_fds_exec PORTFILE PROGRAM [ARG...]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kSystemdFirstFd = 3;

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: listen_fds_exec PORTFILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(fd, 16) != 0) return fail("listen");
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return fail("getsockname");

  const std::string port_file = argv[1];
  {
    std::ofstream out(port_file + ".tmp");
    out << ntohs(addr.sin_port) << '\n';
    if (!out.flush()) return fail("write the port file");
  }
  if (std::rename((port_file + ".tmp").c_str(), port_file.c_str()) != 0) return fail("rename the port file");

  // dup2 leaves the new descriptor open across exec.
  if (fd != kSystemdFirstFd) {
    if (::dup2(fd, kSystemdFirstFd) < 0) return fail("dup2");
    ::close(fd);
  }
  ::setenv("LISTEN_FDS", "1", 1);
  ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
  ::execv(argv[2], argv + 2);
  return fail(argv[2]);
}
