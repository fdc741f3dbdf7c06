#include "term/tty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/crash.h"
#include "tests/support/pipe.h"

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::overflow_stack;
using test_support::Pipe;
using test_support::read_null;

std::vector<int> keys_until_eof(term::KeyReader& reader) {
  std::vector<int> keys;
  while (auto key = reader.read_key(-1)) keys.push_back(*key);
  return keys;
}

TEST(KeyReader, EscapeSequencesArrivingTogetherAreDropped) {
  struct Case {
    std::string input;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\x1b", {27}},        {"a\x1b", {'a', 27}},         {"\x1b[A", {}},
      {"\x1b[Ax", {'x'}},    {"\x1b[1;5Cq", {'q'}},        {"\x1b[15~", {}},
      {"\x1bOPq", {'q'}},    {"\x1b[[Az", {'z'}},          {"\x1b\x1b", {27, 27}},
      {"\x1bx", {27, 'x'}},  {"\r\x03\x7f", {13, 3, 127}}, {"", {}},
      {"\x1b[1;5Rq", {'q'}}, {"\x1b[?62;22cq", {'q'}},  // never asked here: answers are sequences
  };
  for (const Case& c : cases) {
    Pipe pipe;
    pipe.send(c.input);
    pipe.close_write();
    term::KeyReader reader(pipe.read_fd);
    EXPECT_EQ(keys_until_eof(reader), c.keys) << "input of " << c.input.size() << " bytes: " << c.input.substr(1);
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.read_key(-1).has_value());  // stays at end, no wait
  }
}

TEST(KeyReader, EscAloneThenBracketLaterAreThreeKeys) {
  Pipe pipe;
  term::KeyReader reader(pipe.read_fd);
  EXPECT_FALSE(reader.read_key(0).has_value());
  EXPECT_FALSE(reader.eof());
  pipe.send("\x1b");
  EXPECT_EQ(reader.read_key(-1), 27);
  pipe.send("[A");
  EXPECT_EQ(reader.read_key(-1), '[');
  EXPECT_EQ(reader.read_key(-1), 'A');
  EXPECT_FALSE(reader.read_key(10).has_value());
  EXPECT_FALSE(reader.eof());
}

TEST(WriteAll, DeliversEverythingThroughANonBlockingPipe) {
  Pipe pipe;
  ::fcntl(pipe.write_fd, F_SETFL, O_NONBLOCK);  // the pipe fills: write(2) says EAGAIN
  std::string data;
  for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe.read_fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  const bool ok = term::write_all(pipe.write_fd, data);
  pipe.close_write();
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
  EXPECT_FALSE(term::write_all(-1, "x"));
}

// A pseudo terminal whose mode can be compared before and after.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  ::testing::AssertionResult mode_is_original() {
    termios now{};
    ::tcgetattr(slave_, &now);
    if (now.c_iflag != original_.c_iflag || now.c_oflag != original_.c_oflag || now.c_cflag != original_.c_cflag ||
        now.c_lflag != original_.c_lflag || now.c_cc[VMIN] != original_.c_cc[VMIN] ||
        now.c_cc[VTIME] != original_.c_cc[VTIME])
      return ::testing::AssertionFailure() << "terminal mode not restored";
    return ::testing::AssertionSuccess();
  }
  // Runs body in a child process that holds a RawMode on the pty.
  int run_child(void (*body)(int slave, int out_fd), Pipe& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      body(slave_, out.write_fd);
      ::_exit(0);
    }
    out.close_write();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  int master_ = -1, slave_ = -1;
  termios original_{};
};

TEST_F(Pty, RawModeIsOnForItsLifeAndUndoneAfter) {
  Pipe out;
  {
    term::RawMode raw(slave_, out.write_fd, "RESTORE");
    ASSERT_TRUE(raw.active());
    termios mode{};
    ::tcgetattr(slave_, &mode);
    EXPECT_FALSE(mode.c_lflag & ECHO);
    EXPECT_FALSE(mode.c_lflag & ICANON);
    EXPECT_FALSE(mode.c_lflag & ISIG);
    EXPECT_FALSE(mode.c_iflag & IXON);
    EXPECT_FALSE(mode_is_original());
  }
  EXPECT_TRUE(mode_is_original());
  EXPECT_EQ(out.drain(), "RESTORE");
}

TEST_F(Pty, RawModeOnAPipeDoesNothing) {
  Pipe in, out;
  {
    term::RawMode raw(in.read_fd, out.write_fd, "RESTORE");
    EXPECT_FALSE(raw.active());
  }
  EXPECT_EQ(out.drain(), "");
}

TEST_F(Pty, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    void (*body)(int, int);
    int signal;  // 0: a normal exit with code 3
  };
  const Case cases[] = {
      {"SIGTERM",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGTERM);
       },
       SIGTERM},
      {"SIGINT",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGINT);
       },
       SIGINT},
      {"SIGHUP",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGHUP);
       },
       SIGHUP},
      {"exit()",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         std::exit(3);
       },
       0},
      {"SIGQUIT",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGQUIT);
       },
       SIGQUIT},
      {"abort()",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         std::abort();
       },
       SIGABRT},
      {"a null pointer read",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         read_null();
       },
       SIGSEGV},
      {"a stack overflow",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         overflow_stack(1);
       },
       SIGSEGV},
      {"SIGBUS",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGBUS);
       },
       SIGBUS},
      {"SIGFPE",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         ::raise(SIGFPE);
       },
       SIGFPE},
      {"an illegal instruction",
       [](int tty, int out) {
         term::RawMode raw(tty, out, "RESTORE");
         __builtin_trap();
       },
       SIGILL},
  };
  for (const Case& c : cases) {
    Pipe out;
    const int status = run_child(c.body, out);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.name << ": status " << status;
    }
    EXPECT_EQ(out.drain(), "RESTORE") << c.name;
    EXPECT_TRUE(mode_is_original()) << c.name;
  }
}

volatile std::sig_atomic_t g_stop_requested = 0;

TEST_F(Pty, OrderlyHandlerLetsTheProgramEndItself) {
  Pipe out;
  const int status = run_child(
      [](int tty, int out_fd) {
        term::on_terminate_signal([](int) { g_stop_requested = 1; });
        {
          term::RawMode raw(tty, out_fd, "RESTORE");
          ::raise(SIGTERM);
          if (!g_stop_requested) ::_exit(9);
        }
        ::_exit(0);
      },
      out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out.drain(), "RESTORE");
  EXPECT_TRUE(mode_is_original());
}

int g_hook_fd = -1;

TEST_F(Pty, AFatalSignalRestoresThenCallsItsHookThenEndsTheProgram) {
  Pipe out;
  g_hook_fd = out.write_fd;
  const int status = run_child(
      [](int tty, int out_fd) {
        term::on_terminate_signal([](int) {});  // an orderly end is for SIGINT, SIGTERM and SIGHUP only
        term::on_fatal_signal([](int signo) { term::write_all(g_hook_fd, term::signal_name(signo)); });
        term::RawMode raw(tty, out_fd, "RESTORE ");
        ::raise(SIGQUIT);
        ::_exit(9);
      },
      out);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << status;
  EXPECT_EQ(out.drain(), "RESTORE SIGQUIT");
  EXPECT_TRUE(mode_is_original());
}

TEST(OutputRestore, WritesItsBytesOnASignal) {
  Pipe out;
  const pid_t pid = ::fork();
  if (pid == 0) {
    term::OutputRestore guard(out.write_fd, "BYE");
    ::raise(SIGTERM);
    ::_exit(0);
  }
  out.close_write();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(out.drain(), "BYE");
}

TEST(IsTty, PipesAreNotTerminals) {
  Pipe pipe;
  EXPECT_FALSE(term::is_tty(pipe.read_fd));
  EXPECT_FALSE(term::is_tty(-1));
}

}  // namespace
