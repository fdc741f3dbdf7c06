#include "term/tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "term/key_burst.h"

namespace term {
namespace {

constexpr std::size_t kMaxRestoreBytes = 256;

// What must be undone, in static storage so that signal handlers can use it.
struct PendingRestore {
  volatile std::sig_atomic_t bytes_armed = 0;
  int out_fd = -1;
  char bytes[kMaxRestoreBytes] = {};
  std::size_t length = 0;
  volatile std::sig_atomic_t mode_armed = 0;
  int tty_fd = -1;
  termios saved_mode{};
};

PendingRestore g_restore;
void (*volatile g_terminate_fn)(int) = nullptr;
void (*volatile g_fatal_fn)(int) = nullptr;

// The signals that end a program at once: a sysop's Ctrl-\, abort(), and the
// faults of a program (or a PEX) gone wrong.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A handler that runs on the stack that overflowed would fault again at
// once; this one is where it runs instead.
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char g_alt_stack[kAltStackSize];

// Async-signal-safe: write(2) and tcsetattr(3) only.
void write_raw(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void restore_now() {
  if (g_restore.bytes_armed) {
    g_restore.bytes_armed = 0;
    write_raw(g_restore.out_fd, g_restore.bytes, g_restore.length);
  }
  if (g_restore.mode_armed) {
    g_restore.mode_armed = 0;
    ::tcsetattr(g_restore.tty_fd, TCSANOW, &g_restore.saved_mode);
  }
}

// The default action of signo, now: the program dies of it as if never caught.
void die_of(int signo) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signo, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signo);
}

void handle_signal(int signo) {
  const int saved_errno = errno;
  if (void (*fn)(int) = g_terminate_fn) {
    fn(signo);
    errno = saved_errno;
    return;
  }
  restore_now();
  die_of(signo);
  errno = saved_errno;
}

void handle_fatal_signal(int signo) {
  restore_now();
  if (void (*fn)(int) = g_fatal_fn) fn(signo);
  die_of(signo);
}

// Keeps an alternate stack someone else (a sanitizer) has set up.
void use_alt_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = g_alt_stack;
  ours.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ours, nullptr);
}

enum class OtherSignals { Arrive, Wait };

void catch_signal(int signo, void (*handler)(int), int flags, OtherSignals others) {
  struct sigaction old {};
  ::sigaction(signo, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup stays ignored
  struct sigaction action {};
  action.sa_handler = handler;
  if (others == OtherSignals::Wait) {
    sigfillset(&action.sa_mask);
  } else {
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = flags;
  ::sigaction(signo, &action, nullptr);
}

// Installed again on every call: a process forked from one that set
// handlers of its own (a node of the node server) must get ours back.
void install_handlers() {
  static bool exit_hook = false;
  if (!exit_hook) std::atexit(restore_now);
  exit_hook = true;
  // No SA_RESTART: a blocking poll returns, so flags set by fn are seen.
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) catch_signal(signo, handle_signal, 0, OtherSignals::Arrive);
  use_alt_stack();
  // SA_RESETHAND: a fault inside the handler itself ends the program. No
  // other handler may run in between: the program is going down.
  for (int signo : kFatalSignals) {
    catch_signal(signo, handle_fatal_signal, SA_ONSTACK | SA_RESETHAND, OtherSignals::Wait);
  }
}

void arm_bytes(int out_fd, const std::string& bytes) {
  g_restore.bytes_armed = 0;
  g_restore.out_fd = out_fd;
  g_restore.length = std::min(bytes.size(), kMaxRestoreBytes);
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
  g_restore.bytes_armed = g_restore.length > 0;
}

}  // namespace

bool is_tty(int fd) { return ::isatty(fd) == 1; }

bool write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

RawMode::RawMode(int in_fd, int out_fd, std::string restore_bytes, SignalKeys signal_keys) {
  termios mode{};
  if (!is_tty(in_fd) || ::tcgetattr(in_fd, &mode) != 0) return;
  install_handlers();
  g_restore.tty_fd = in_fd;
  g_restore.saved_mode = mode;
  g_restore.mode_armed = 1;
  arm_bytes(out_fd, restore_bytes);

  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  if (signal_keys == SignalKeys::AreBytes) mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;  // reads block; KeyReader polls first
  mode.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(in_fd, TCSANOW, &mode) == 0;
  if (!active_) g_restore.mode_armed = 0;
}

RawMode::~RawMode() {
  if (active_) restore_now();
}

OutputRestore::OutputRestore(int out_fd, std::string restore_bytes) {
  install_handlers();
  arm_bytes(out_fd, restore_bytes);
}

OutputRestore::~OutputRestore() { restore_now(); }

void on_terminate_signal(void (*fn)(int signo)) {
  g_terminate_fn = fn;
  install_handlers();
}

void on_fatal_signal(void (*fn)(int signo)) {
  g_fatal_fn = fn;
  install_handlers();
}

const char* signal_name(int signo) {
  switch (signo) {
    case SIGQUIT: return "SIGQUIT";
    case SIGABRT: return "SIGABRT";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "a signal";
  }
}

KeyReader::KeyReader(int fd) : fd_(fd) {}

std::optional<unsigned char> KeyReader::read_key(int timeout_ms) {
  for (;;) {
    if (pending_.empty() && !fill(timeout_ms)) return std::nullopt;
    if (auto key = take_key()) return key;
  }
}

bool KeyReader::fill(int timeout_ms) {
  if (eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[256];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    eof_ = true;  // end of file, hang-up, or an input that cannot be read
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The local terminal is never asked anything: answers are keys' sequences here.
std::optional<unsigned char> KeyReader::take_key() { return term::take_key(pending_, Answers::Drop); }

}  // namespace term
