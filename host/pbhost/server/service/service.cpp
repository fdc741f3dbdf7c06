/*
 * Runs the service's steps in the order its rights demand: the log is opened first, then the
 * account is changed, then whatever that account must be able to open is tried. A failed step at
 * start is reported and returns false, while a reload carries on with what it had.
 */
#include "host/pbhost/server/service/service.h"

#include <string>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/accounts/node_logon.h"
#include "host/pbhost/server/service/account.h"
#include "host/pbhost/server/service/log_file.h"

namespace pbhost {

namespace {

// An empty why means success, so a step's result can be tested and reported in one expression.
bool failed(const std::string& why) {
  if (why.empty()) return false;
  report_problem("service", why);
  return true;
}

bool failed(const glidran::Result<void>& result) { return !result && failed(result.problem().message); }

}  // namespace

bool open_service_log(const ServerSettings& options) {
  if (options.log_file.empty()) return true;
  std::optional<Account> owner;
  if (!options.account.empty()) {
    std::string why;
    owner = find_account(options.account, why);
    if (!owner) return !failed(why);
  }
  return !failed(point_log_at(options.log_file, owner));
}

bool settle_service(const ServerSettings& options, CallSettings& settings) {
  if (!options.account.empty()) {
    // The change comes before the log file and the settings, so a file this account cannot open
    // stops the start instead of surfacing at the first SIGHUP.
    if (failed(become_account(options.account))) return false;
    if (!options.log_file.empty() && failed(point_log_at(options.log_file))) return false;
  }
  // As the account the nodes run as: a store it cannot open refuses the start.
  if (!options.users_store.empty() && failed(check_user_store(options.users_store))) return false;
  return settings.load();
}

void reload_service(const ServerSettings& options, CallSettings& settings) {
  if (!options.log_file.empty()) {
    // Standard error stays on the old file when the new one cannot be had.
    if (const auto pointed = point_log_at(options.log_file); !pointed) {
      write_note("log-file-kept", {{"path", options.log_file}, {"why", pointed.problem().message}});
    } else {
      write_note("log-file-reopened", {{"path", options.log_file}});
    }
  }
  settings.reload();
}

}  // namespace pbhost
