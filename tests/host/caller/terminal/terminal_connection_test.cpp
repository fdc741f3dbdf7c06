// The local terminal as a connection, on a pseudo-terminal of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/pbhost/caller/connection.h"

namespace pbhost {
namespace {

// Tries open_terminal_connection on a real terminal device, apart from the one the tests run in.
// PseudoTerminal opens a master and slave pair: the slave goes in as both arguments of
// open_terminal_connection, and size changes are made through the master. ScopedEnv lets a test
// change TERM and LC_ALL and puts the old state back. A failed pair shows only as a negative
// slave, so the tests assert on it before they open a connection.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY, here and on the slave, keeps the pair from becoming the test process's controlling
    // terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only once it is granted and unlocked. On failure it stays -1, and
    // the destructor still closes a master that did open.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void resize(unsigned short cols, unsigned short rows) const {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ::ioctl(master, TIOCSWINSZ, &size);
  }
  int master = -1;
  int slave = -1;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    // Copied at once, as a later setenv may invalidate getenv's pointer. An unset variable leaves
    // before_ empty, which is not the same as set to "".
    const char* value = std::getenv(name);
    if (value) before_ = value;
  }
  ~ScopedEnv() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  void set(const char* value) const { ::setenv(name_, value, 1); }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

TEST(TerminalConnection, TheWindowSizeComesFromTheTerminalAndSigwinchMeansARepaint) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave, 0);
  pty.resize(60, 20);
  const auto connection = open_terminal_connection(pty.slave, pty.slave);
  ASSERT_TRUE(connection->window_size());
  EXPECT_EQ(connection->window_size()->cols, 60);
  EXPECT_EQ(connection->window_size()->rows, 20);
  EXPECT_FALSE(connection->take_resize());
  pty.resize(100, 30);  // the kernel sends SIGWINCH to the terminal's process group; we stand in
  std::raise(SIGWINCH);
  EXPECT_TRUE(connection->take_resize());
  EXPECT_FALSE(connection->take_resize());
  EXPECT_EQ(connection->window_size()->cols, 100);
}

TEST(TerminalConnection, TermDecidesInsertAndDeleteCharacterAndTheLocaleTheCharset) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave, 0);
  // Opened before TERM and LC_ALL change, so the cases pass only if the connection reads them at
  // each call.
  const auto connection = open_terminal_connection(pty.slave, pty.slave);
  const ScopedEnv term_type("TERM"), locale("LC_ALL");
  struct Case {
    const char* term;
    const char* locale;
    term::Charset charset;
    bool line_editing;
  };
  for (const Case c :
       {Case{"xterm-256color", "C.UTF-8", term::Charset::Utf8, true},
        Case{"vt100", "C.UTF-8", term::Charset::Utf8, false}, Case{"ansi-bbs", "C", term::Charset::Cp437, false}}) {
    SCOPED_TRACE(c.term);
    term_type.set(c.term);
    locale.set(c.locale);
    EXPECT_EQ(connection->terminal_type(), c.term);
    const TerminalTraits traits = connection->terminal_traits();
    EXPECT_EQ(traits.charset, c.charset);
    EXPECT_EQ(traits.line_editing, c.line_editing);
  }
}

}  // namespace
}  // namespace pbhost
