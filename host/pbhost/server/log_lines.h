// The sysop's log's lines about calls, one function a line, each naming
// what it writes, so that no caller fills a LogEvent by position. The
// lines are those sysop_log.h shows; tools and tests read them, so their
// fields and order stay as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pbhost {

// Where a call came from: its node (0: none yet), peer and transport word.
struct CallSeen {
  int node = 0;
  std::string_view peer;
  std::string_view transport;
};

void log_listening(std::string_view address, std::string_view transport);
void log_refused(const CallSeen& call, std::string_view why);
void log_connect(const CallSeen& call, long pid);
void log_logon(const CallSeen& call, std::string_view user);
// A caller the board took for gone is on again (why: how that was seen).
void log_back(const CallSeen& call, std::string_view user, std::string_view why);
// A call that ended before anyone logged on.
void log_closed(const CallSeen& call, std::string_view why);
// user: none when nobody was on; duration: none when not known.
void log_logoff(const CallSeen& call, std::optional<std::string_view> user, std::optional<std::int64_t> duration_s,
                std::string_view why);
void log_shutdown();
// The SSH host key taken (or made) at start.
void log_host_key(bool made, std::string_view path, std::string_view fingerprint);

}  // namespace pbhost
