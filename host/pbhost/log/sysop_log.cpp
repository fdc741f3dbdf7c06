#include "host/pbhost/log/sysop_log.h"

#include <unistd.h>

#include "term/cp437.h"
#include "term/tty.h"

namespace pbhost {

namespace {

std::string quoted_utf8(std::string_view cp437) {
  std::string out = "\"";
  for (char c : cp437) {
    if (c == '"' || c == '\\') out += '\\';
    out += term::cp437_to_utf8(static_cast<std::uint8_t>(c));
  }
  return out + "\"";
}

bool plain_word(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '=') return false;
  }
  return true;
}

std::string note_value(std::string_view value) {
  if (plain_word(value)) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool g_log_started = false;

std::string time_stamp(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

}  // namespace

std::string log_line(std::time_t when, const LogEvent& event) {
  std::string line = time_stamp(when) + " " + std::string(event.event);
  if (!event.address.empty()) line += " address=" + std::string(event.address);
  if (event.node > 0) line += " node=" + std::to_string(event.node);
  if (event.pid > 0) line += " pid=" + std::to_string(event.pid);
  if (!event.peer.empty()) line += " peer=" + std::string(event.peer);
  if (!event.transport.empty()) line += " transport=" + std::string(event.transport);
  if (!event.path.empty()) line += " path=" + note_value(event.path);
  if (!event.fingerprint.empty()) line += " fingerprint=" + std::string(event.fingerprint);
  if (event.user) line += " user=" + quoted_utf8(*event.user);
  if (event.duration_s) line += " duration=" + std::to_string(*event.duration_s) + "s";
  if (!event.via.empty()) line += " via=" + std::string(event.via);
  if (!event.why.empty()) line += " why=" + std::string(event.why);
  if (!event.by.empty()) line += " by=" + quoted_utf8(event.by);
  if (!event.command.empty()) line += " command=" + std::string(event.command);
  if (!event.reason.empty()) line += " reason=" + quoted_utf8(event.reason);
  return line + "\n";
}

void write_log(const LogEvent& event) { term::write_all(STDERR_FILENO, log_line(std::time(nullptr), event)); }

std::string note_line(std::time_t when, std::string_view event, std::initializer_list<LogField> fields) {
  std::string line = time_stamp(when) + " " + std::string(event);
  for (const auto& [key, value] : fields) line += " " + std::string(key) + "=" + note_value(value);
  return line + "\n";
}

void write_note(std::string_view event, std::initializer_list<LogField> fields) {
  term::write_all(STDERR_FILENO, note_line(std::time(nullptr), event, fields));
}

std::string problem_line(std::time_t when, std::string_view about, std::string_view detail, int node) {
  if (node <= 0) return note_line(when, "problem", {{"about", about}, {"detail", detail}});
  const std::string number = std::to_string(node);
  return note_line(when, "problem", {{"node", number}, {"about", about}, {"detail", detail}});
}

void start_sysop_log() { g_log_started = true; }

void report_problem(std::string_view about, std::string_view detail, int node) {
  if (g_log_started) {
    term::write_all(STDERR_FILENO, problem_line(std::time(nullptr), about, detail, node));
  } else {
    term::write_all(STDERR_FILENO, "pbhost: " + std::string(detail) + "\n");
  }
}

}  // namespace pbhost
