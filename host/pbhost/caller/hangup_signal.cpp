#include "host/pbhost/caller/hangup_signal.h"

#include <csignal>

#include "term/tty.h"

namespace pbhost {

namespace {

volatile std::sig_atomic_t g_signalled = 0;

void note_signal(int signo) {
  if (g_signalled == 0) g_signalled = signo;
}

}  // namespace

void catch_hangup_signals() {
  term::on_terminate_signal(note_signal);
  // A caller on a socket that has gone shows as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

bool hangup_signalled() { return g_signalled != 0; }

int hangup_signal_number() { return g_signalled; }

}  // namespace pbhost
