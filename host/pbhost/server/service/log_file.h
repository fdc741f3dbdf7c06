// The sysop's log in a file of its own (--log-file) instead of the
// journal: standard error is pointed at it, so the lines of the listener
// and of every node it starts go there. Opened again on SIGHUP, after
// logrotate has renamed it; nodes already serving a caller keep writing
// to the file they started with until their caller leaves.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "host/pbhost/server/service/account.h"

namespace pbhost {

// Appends to path (made with mode 0640 when missing; never a link).
// Fails with why standard error could not be pointed there (it is then
// as it was). A file made here by root for a server that is
// to become owner is owner's, so that owner can open it again at SIGHUP.
glidran::Result<void> point_log_at(const std::string& path, const std::optional<Account>& owner = std::nullopt);

}  // namespace pbhost
