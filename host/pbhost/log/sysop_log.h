// The sysop's log of a node server: one line per connection event on
// standard error, each written whole in one write, so that the lines of
// the listener and of its node processes never mix:
//
//   2026-12-22T07:03:34Z connect node=3 pid=4711 peer=127.0.0.1:40212 transport=telnet
//   2026-12-22T07:03:41Z logon node=3 peer=127.0.0.1:40212 user="Ann"
//   2026-12-22T07:16:15Z logoff node=3 peer=127.0.0.1:40212 user="Ann" duration=754s why=quit
//   2026-12-22T07:20:02Z control by="alice (uid 1000, pid 4242)" command=who
//
// The transport is named where a caller is (connect and log-on lines). The time is UTC; user, by and reason are in
// UTF-8 with " and \ escaped; fields that do not apply are left out.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

struct LogEvent {
  std::string_view event;  // listening, connect, refused, logon, logoff, back, shutdown, control, hangup, spy
  int node = 0;            // 0: none
  std::string_view peer = {};
  std::optional<std::string_view> user = {};  // CP437
  std::optional<std::int64_t> duration_s = {};
  std::string_view why = {};
  std::string_view address = {};      // where the server listens
  long pid = 0;                       // of a new node process
  std::string_view transport = {};    // telnet, ssh, web
  std::string_view by = {};           // who asked (a hang-up, a console command)
  std::string_view reason = {};       // as the sysop gave it
  std::string_view command = {};      // of the console
  std::string_view path = {};         // a file the server uses (the SSH host key)
  std::string_view fingerprint = {};  // of that key, as OpenSSH shows it
  std::string_view via = {};          // the trusted proxy that named the caller
};

[[nodiscard]] std::string log_line(std::time_t when, const LogEvent& event);
void write_log(const LogEvent& event);

// A line about the set-up rather than a call: a problem the sysop must
// mend, or the settings read again. Each value is written bare when it is
// one plain word, else in double quotes with " \ and control bytes escaped:
//   2026-12-22T07:03:34Z problem node=3 about=event-file error="No space left on device"
struct LogField {
  std::string_view key;
  std::string_view value;
};
[[nodiscard]] std::string note_line(std::time_t when, std::string_view event, std::initializer_list<LogField> fields);
void write_note(std::string_view event, std::initializer_list<LogField> fields);

// The one way to report a problem. Until the server is up (the command
// line, the checks at start, a door, a single local caller, the console
// client), whoever started pbhost reads it on standard error as one line
// "pbhost: <detail>". Once start_sysop_log() has been called, in the
// listener and the node processes it forks, it is a line of the log:
//   2026-12-22T07:03:34Z problem node=3 about=event-file detail="No space left on device"
// (node= only for a node's problem).
void report_problem(std::string_view about, std::string_view detail, int node = 0);
void start_sysop_log();
[[nodiscard]] std::string problem_line(std::time_t when, std::string_view about, std::string_view detail, int node);

}  // namespace pbhost
