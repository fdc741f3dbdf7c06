// The real terminal: raw keyboard mode that is always undone, and the
// byte streams to and from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace term {

// Puts the terminal on fd into raw mode (no echo, no line editing; Ctrl-C
// arrives as a byte unless signal keys are kept) for the life of the object and
// restores it on destruction, on exit(), on SIGINT, SIGTERM, SIGHUP (the
// handler writes the restore bytes, resets the mode and re-raises the
// signal with its default action; with on_terminate_signal set it calls that
// instead, and the program's orderly end restores) and on the fatal signals
// of on_fatal_signal. Does nothing when fd is not a terminal.
class RawMode {
 public:
  // restore_bytes are written to out_fd before the mode is restored
  // (colours reset, cursor shown...), on every way out.
  // A BBS caller's Ctrl-C is a key for the host; a sysop's Ctrl-C at a
  // console program should still interrupt it: keep_signal_keys.
  enum class SignalKeys { AreBytes, Kept };
  RawMode(int in_fd, int out_fd, std::string restore_bytes, SignalKeys signal_keys = SignalKeys::AreBytes);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Writes restore_bytes to out_fd when it dies, on exit(), on SIGINT,
// SIGTERM and SIGHUP and on the fatal signals, like RawMode but without
// touching a keyboard: for an output terminal whose input is not one. One
// such guard (or RawMode) at a time; bytes beyond 256 are not kept.
class OutputRestore {
 public:
  OutputRestore(int out_fd, std::string restore_bytes);
  ~OutputRestore();
  OutputRestore(const OutputRestore&) = delete;
  OutputRestore& operator=(const OutputRestore&) = delete;
};

// Calls fn on SIGINT, SIGTERM and SIGHUP (from the handler: fn must only
// set flags). Used by programs that want to end in an orderly way.
void on_terminate_signal(void (*fn)(int signo));

// SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL, caught from the first
// RawMode, OutputRestore or on_*_signal call on, restore the terminal as
// above, then call fn, and the program dies of the same signal (its default
// action). They run on a stack of their own, so a stack overflow restores
// too. fn runs in the handler: async-signal-safe calls only (unlink, write).
void on_fatal_signal(void (*fn)(int signo));

// The name of a fatal signal ("SIGSEGV") from a fixed table, for messages
// written from a handler (strsignal may not be called there); "a signal"
// for the others.
const char* signal_name(int signo);

// write(2) until every byte is out (EINTR retried); false on error.
bool write_all(int fd, std::string_view bytes);

// Reads keys from a file descriptor: a terminal in raw mode, a pipe, a
// file or a socket. Escape sequences of cursor and function keys from a
// terminal are swallowed whole; a lone ESC is the ESC key.
class KeyReader {
 public:
  explicit KeyReader(int fd);
  // A key byte if one arrives within timeout_ms (0: do not wait, -1: wait
  // for ever). nullopt when none arrived (also when a signal interrupted
  // the wait); eof() tells when input has ended.
  std::optional<unsigned char> read_key(int timeout_ms);
  bool eof() const { return eof_; }

 private:
  bool fill(int timeout_ms);
  std::optional<unsigned char> take_key();
  int fd_;
  bool eof_ = false;
  std::string pending_;
};

bool is_tty(int fd);

}  // namespace term
