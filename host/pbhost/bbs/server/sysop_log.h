// The sysop's log of a node server: one line per connection event on
// standard error, each written whole in one write, so that the lines of
// the listener and of its node processes never mix:
//
//   2026-12-22T07:03:34Z connect node=3 pid=4711 peer=127.0.0.1:40212 transport=telnet
//   2026-12-22T07:03:41Z logon node=3 peer=127.0.0.1:40212 user="Ann"
//   2026-12-22T07:16:15Z logoff node=3 peer=127.0.0.1:40212 user="Ann" duration=754s why=quit
//
// The transport is named where a caller is (connect and log-on lines). The time is UTC; user is in UTF-8 with " and \ escaped; fields that do
// not apply are left out.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

struct LogEvent {
  std::string_view event;  // listening, connect, refused, logon, logoff, shutdown
  int node = 0;            // 0: none
  std::string_view peer;
  std::optional<std::string_view> user;  // CP437
  std::optional<std::int64_t> duration_s;
  std::string_view why;
  std::string_view address = {};  // where the server listens
  long pid = 0;                    // of a new node process
  std::string_view transport = {};  // telnet, ssh, web
};

std::string log_line(std::time_t when, const LogEvent& event);
void write_log(const LogEvent& event);

}  // namespace pbhost
