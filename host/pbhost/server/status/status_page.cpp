/*
 * Builds the status JSON by hand in one pass over the node table, counting the nodes in use on the
 * way. The nodes' text is gathered first and the board's object is put in front of it afterwards,
 * since that object needs the finished count. The view decides whether anything about the callers
 * themselves is included.
 */
#include "host/pbhost/server/status/status_page.h"

#include <cstdio>

#include "common/version.h"
#include "term/cp437.h"

namespace pbhost {

namespace {

std::string iso_time(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  // The format carries its own JSON quotes, so the result is pasted in as it is.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc);
  return stamp;
}

std::string_view state_word(NodeState state) {
  switch (state) {
    case NodeState::Free: return "free";
    case NodeState::LoggingOn: return "logging-on";
    case NodeState::Online: return "online";
    case NodeState::LoggingOff: return "logging-off";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new state lacks a word.
  return "free";
}

// text as a JSON string, quoted; CP437 bytes become their UTF-8 characters,
// control bytes \u escapes.
std::string json_string_of_cp437(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // As a signed char, bytes from 0x80 up would be negative and be taken for control bytes below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += term::cp437_to_utf8(byte);
    }
  }
  return out + "\"";
}

// Starts with a comma because it is pasted after another member; without counters it adds nothing
// and the object stays valid.
std::string logon_facts(const metrics::CounterBlock* counters) {
  if (counters == nullptr) return {};
  std::string text = ", \"logons\": {";
  for (std::size_t r = 0; r < std::size(metrics::kLogonResults); ++r) {
    if (r > 0) text += ", ";
    text += "\"" + std::string(metrics::kLogonResults[r]) +
            "\": " + std::to_string(counters->logons[r].load(std::memory_order_relaxed));
  }
  text += "}";
  if (counters->accounts_counted.load(std::memory_order_acquire)) {
    text += ", \"accounts\": " + std::to_string(counters->accounts.load(std::memory_order_relaxed));
  }
  return text;
}

}  // namespace

std::string status_page(const NodeTable& table, const BoardFacts& board, std::time_t now, StatusView view) {
  std::string nodes;
  std::size_t in_use = 0;
  for (int node = 1; node <= table.size(); ++node) {
    // One copy of the entry serves the whole object, so its state and its details come from the
    // same read.
    const NodeEntry entry = table.entry(node);
    if (!nodes.empty()) nodes += ",\n  ";
    nodes += "{\"node\": " + std::to_string(node) + ", \"state\": \"" + std::string(state_word(entry.state)) + "\"";
    if (entry.state != NodeState::Free) ++in_use;
    if (entry.state != NodeState::Free && view == StatusView::Callers) {
      // Clamped at 0 because the start may lie after now, for instance when the clock was set
      // back: since 103 with now 100 gives 0, not -3.
      nodes += ", \"since\": " + iso_time(entry.since) +
               ", \"seconds\": " + std::to_string(std::max<std::time_t>(0, now - entry.since));
      nodes += ", \"transport\": " + json_string_of_cp437(entry.transport) +
               ", \"address\": " + json_string_of_cp437(entry.address);
      if (!entry.terminal.empty()) nodes += ", \"terminal\": " + json_string_of_cp437(entry.terminal);
      if (!entry.charset.empty()) nodes += ", \"charset\": " + json_string_of_cp437(entry.charset);
      // A last_key of 0 means no key time is known, so the idle time is left out instead of being
      // counted from 1970.
      if (entry.last_key > 0)
        nodes += ", \"idle_seconds\": " + std::to_string(std::max<std::time_t>(0, now - entry.last_key));
      if (!entry.machine.empty()) nodes += ", \"machine\": " + json_string_of_cp437(entry.machine);
    }
    // A node still logging on shows no user, only the connection details above.
    if (view == StatusView::Callers && (entry.state == NodeState::Online || entry.state == NodeState::LoggingOff)) {
      nodes += ", \"user\": " + json_string_of_cp437(entry.user);
    }
    nodes += "}";
  }
  return "{\"board\": {\"version\": \"" + std::string(glidran::release_version()) +
         "\", \"nodes\": " + std::to_string(table.size()) + ", \"nodes_in_use\": " + std::to_string(in_use) +
         ", \"blocked_address_groups\": " + std::to_string(board.blocked_groups) + logon_facts(board.counters) +
         ", \"started\": " + iso_time(board.started) + ", \"now\": " + iso_time(now) + "},\n \"nodes\": [\n  " + nodes +
         "]}\n";
}

}  // namespace pbhost
