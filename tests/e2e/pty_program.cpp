#include "pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace e2e {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The slave end of master's pair, raw and of the given size; -1 and why in
// *error when a step fails.
int open_slave(int master, PtySize size, std::string* error) {
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    *error = failed("a pseudo-terminal");
    return -1;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize window{};
  window.ws_col = size.cols;
  window.ws_row = size.rows;
  termios mode{};
  if (slave < 0 || ::ioctl(slave, TIOCSWINSZ, &window) != 0 || ::tcgetattr(slave, &mode) != 0) {
    *error = failed(name);
  } else {
    ::cfmakeraw(&mode);
    if (::tcsetattr(slave, TCSANOW, &mode) == 0) return slave;
    *error = failed("raw mode");
  }
  if (slave >= 0) ::close(slave);
  return -1;
}

}  // namespace

PtyRun run_on_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env, PtySize size,
                  const std::string& cwd, std::chrono::seconds limit) {
  PtyRun result;
  const test_support::TempDir capture;
  const std::string err_path = capture.file("err");
  // Everything the child needs is made here: it must not allocate.
  const test_support::Command command(argv, env);
  const Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  Fd slave(open_slave(master.get(), size, &result.err));
  if (slave.get() < 0) return result;
  const Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Fd err(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (in.get() < 0 || err.get() < 0) {
    result.err = failed("standard input or error");
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(in.get(), 0) < 0 || ::dup2(slave.get(), 1) < 0 || ::dup2(err.get(), 2) < 0) ::_exit(126);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    command.exec_or_exit();
  }
  if (pid < 0) {
    result.err = failed("fork");
    return result;
  }
  slave.reset();  // the master reads EIO once the child's end is closed and drained

  const auto give_up = std::chrono::steady_clock::now() + limit;
  const auto past_limit = [&] { return std::chrono::steady_clock::now() > give_up; };
  // Read while the program writes: the terminal's buffer holds only a few KB.
  char buffer[4096];
  while (!past_limit()) {
    pollfd ready{master.get(), POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = ::read(master.get(), buffer, sizeof buffer);
    if (got > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  result.status = test_support::reap(pid, give_up, result.timed_out);
  result.err += test_support::read_file(err_path);
  return result;
}

}  // namespace e2e
