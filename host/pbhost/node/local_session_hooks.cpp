/*
 * Serves a session that has one local caller. Problems passed to note are reported at once, or
 * held while standard error is a terminal and sent by flush at log-off, at the latest on
 * destruction.
 */
#include "host/pbhost/node/local_session_hooks.h"

#include <unistd.h>

#include "host/pbhost/caller/hangup_signal.h"
#include "host/pbhost/log/sysop_log.h"

namespace pbhost {

LocalSessionHooks::LocalSessionHooks(const NodeSettings& options)
    : options_(options), hold_(::isatty(STDERR_FILENO) == 1) {}

LocalSessionHooks::~LocalSessionHooks() { flush(); }

ProbeNeeds LocalSessionHooks::probe_needs() const {
  // The command line settles what the terminal reads.
  return {.charset = false, .line_editing = false, .bound_ms = 0};
}

SysopNote LocalSessionHooks::note() {
  return [this](std::string_view, std::string_view detail) {
    if (hold_) {
      // Copied, since the view need not outlive the call.
      held_.emplace_back(detail);
    } else {
      report_problem("session", std::string(detail));
    }
  };
}

std::optional<LoggedOnCaller> LocalSessionHooks::log_on(Caller&) {
  return LoggedOnCaller{.name = options_.user, .sysop = true};
}

void LocalSessionHooks::hang_up(Caller& caller) { caller.finish(hangup_signal_number() != 0); }

void LocalSessionHooks::logged_off() { flush(); }

void LocalSessionHooks::flush() {
  for (const auto& line : held_) report_problem("session", line);
  // Cleared so that the destructor's flush does not report them again.
  held_.clear();
}

}  // namespace pbhost
