// pbhost: the stand-in BBS host that loads and runs a PEX module.
#include <csignal>
#include <cstdio>

#include "common/version.h"
#include "host/pbhost/options.h"
#include "host/pbhost/bbs/session.h"
#include "host/pbhost/caller/hangup_signal.h"

namespace {

// A single caller's run that SIGINT or SIGTERM ended exits 128 + the
// signal; SIGHUP is the caller's line dropping, an ordinary end.
int single_caller_status(int session_status) {
  const int signo = pbhost::hangup_signal_number();
  if (session_status != 0 || (signo != SIGINT && signo != SIGTERM)) return session_status;
  return 128 + signo;
}

}  // namespace

int main(int argc, char** argv) {
  const auto command_line = pbhost::parse_command_line(argc, argv);
  if (command_line.help) {
    std::fputs(pbhost::help_text(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::fputs(glidran::version_text("pbhost").c_str(), stdout);
    return 0;
  }
  if (!command_line.options) {
    std::fprintf(stderr, "pbhost: %s\n", command_line.error.c_str());
    return 2;
  }
  return single_caller_status(pbhost::run_session(*command_line.options));
}
