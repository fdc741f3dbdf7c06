/*
 * Turns each step of a call, and the server's own start and stop, into one LogEvent handed
 * straight to write_log, with no state kept between lines. Designated initialisers must follow the
 * order in which LogEvent declares its fields, so a field added to a line goes in at its declared
 * place.
 */
#include "host/pbhost/server/log_lines.h"

#include "host/pbhost/caller/transport.h"
#include "host/pbhost/log/sysop_log.h"

namespace pbhost {

void log_listening(std::string_view address, std::string_view transport) {
  write_log({.event = "listening", .address = address, .transport = transport});
}

void log_refused(const CallSeen& call, std::string_view why) {
  write_log({.event = "refused", .node = call.node, .peer = call.peer, .why = why, .transport = call.transport});
}

void log_connect(const CallSeen& call, long pid) {
  write_log({.event = "connect", .node = call.node, .peer = call.peer, .pid = pid, .transport = call.transport});
}

void log_logon(const CallSeen& call, std::string_view user) {
  write_log({.event = "logon", .node = call.node, .peer = call.peer, .user = user, .transport = call.transport});
}
void log_back(const CallSeen& call, std::string_view user, std::string_view why) {
  write_log(
      {.event = "back", .node = call.node, .peer = call.peer, .user = user, .why = why, .transport = call.transport});
}

void log_closed(const CallSeen& call, std::string_view why) {
  write_log({.event = "closed", .node = call.node, .peer = call.peer, .why = why, .transport = call.transport});
}

// user and duration_s pass through as optionals, so nobody on stays distinct from an empty name,
// and an unknown length from 0 seconds.
void log_logoff(const CallSeen& call, std::optional<std::string_view> user, std::optional<std::int64_t> duration_s,
                std::string_view why) {
  write_log({.event = "logoff",
             .node = call.node,
             .peer = call.peer,
             .user = user,
             .duration_s = duration_s,
             .why = why,
             .transport = call.transport});
}

void log_shutdown() { write_log({.event = "shutdown"}); }

void log_host_key(bool made, std::string_view path, std::string_view fingerprint) {
  // No CallSeen here: the key belongs to no call, so the transport is always SSH's word and node
  // and peer keep their defaults.
  write_log({.event = made ? "host-key-made" : "host-key",
             .transport = transport_name(Transport::Ssh),
             .path = path,
             .fingerprint = fingerprint});
}

}  // namespace pbhost
