#include "host/pbhost/server/node_session_hooks.h"

#include <signal.h>

#include <ctime>
#include <utility>

#include "common/pc_colours.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/logon_prompt.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/log_lines.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerSecond = 1'000;

std::string_view charset_word(term::Charset charset) { return charset == term::Charset::Utf8 ? "utf8" : "cp437"; }

}  // namespace

NodeSessionHooks::NodeSessionHooks(const ServerSettings& options, NodeTable& table, const NodeCall& call,
                                   ConsoleNode& console, const NodeStatusWriter& shared_status, std::string events,
                                   Clock::time_point called, AccountLogOn account_log_on, OpenedLine line)
    : options_(options),
      table_(table),
      call_(call),
      console_(console),
      shared_status_(shared_status),
      events_(std::move(events)),
      called_(called),
      account_log_on_(std::move(account_log_on)),
      line_(std::move(line)) {}

// A node's caller may have to be asked what their terminal reads; the command line settles it first.
ProbeNeeds NodeSessionHooks::probe_needs() const {
  return {.charset = !options_.charset, .line_editing = options_.line_editing,
          .bound_ms = probe_bound_ms(line_.opened_in)};
}

void NodeSessionHooks::terminal_settled(const TerminalTraits& settled) {
  table_.set_terminal(call_.node, line_.terminal_type, charset_word(settled.charset));
}

void NodeSessionHooks::adjust(CallerSettings& settings) {
  settings.key_rate = options_.key_rate;
  settings.keys_seen = [this] { table_.key_pressed(call_.node, std::time(nullptr)); };
}

SysopNote NodeSessionHooks::note() {
  return [node = call_.node](std::string_view about, std::string_view detail) { report_problem(about, detail, node); };
}

void NodeSessionHooks::caller_opened(Caller& caller) {
  caller.set_plain(line_.plain);
  caller.set_screen_reader(line_.screen_reader);
}

std::optional<LoggedOnCaller> NodeSessionHooks::log_on(Caller& caller) {
  if (options_.logon_seconds > 0) caller.set_deadline(caller.now_ms() + options_.logon_seconds * kMsPerSecond);
  if (account_log_on_) return account_log_on_(caller);
  return LoggedOnCaller{ask_logon_name(caller, options_.node, options_.nodes, options_.board, kNoAccountsNote)};
}

void NodeSessionHooks::logged_on(const std::string& user) {
  // Nobody sends to a node before it is on: what is there is the last caller's.
  clear_own_events();
  table_.log_on(call_.node, user, std::time(nullptr));
  metrics::count_logon_time(std::chrono::duration<double>(Clock::now() - called_).count());
  publish(table_.entry(call_.node));
  log_logon({call_.node, call_.peer, transport_name(call_.transport)}, user);
  console_.logged_on(user);
}

void NodeSessionHooks::messaging(MessengerSettings& settings) {
  settings.roster = &table_;
  settings.hang_up_sent = [this](int other) { console_.hang_up_sent(other); };
  // The status folder is inside the event folder: there a notice's making
  // does not hold up the links and reads in the event folder itself.
  settings.draft_dir = shared_status_.folder;
}

NodeList NodeSessionHooks::node_list() {
  return [this] { return node_list_lines(table_, call_.node, std::time(nullptr)); };
}

void NodeSessionHooks::pex_failed(Caller& caller) {
  caller.set_color(glidran::pc::kLightGrey);
  caller.text("\f\n Sorry: this board is out of order just now. Please call again later.\n");
}

SessionEnd NodeSessionHooks::end_of_signal(int signo) const {
  return signo == SIGTERM || signo == SIGINT ? SessionEnd::Shutdown : SessionEnd::CallerDropped;
}

void NodeSessionHooks::hang_up(Caller& caller) { caller.finish(); }

// No notice is sent to a node that is leaving; the log-off's read of the
// folder, made after that, finds every one sent before.
void NodeSessionHooks::logging_off() {
  table_.logging_off(call_.node);
  no_longer_counted();
  NodeEntry gone;
  gone.node = call_.node;
  publish(gone);
  listings_.forget();
}

void NodeSessionHooks::logged_off() { clear_own_events(); }

void NodeSessionHooks::no_longer_counted() {
  if (call_.hosts) call_.hosts->set(call_.node, {}, call_.peer);
}

// The other listeners of the board see this node's caller come and go.
void NodeSessionHooks::publish(const NodeEntry& entry) {
  if (shared_status_.folder.empty()) return;
  if (const std::string error = shared_status_.write(entry); !error.empty()) {
    report_problem("node-status", error, call_.node);
  }
}

void NodeSessionHooks::clear_own_events() {
  if (!events_.empty()) remove_events_for(events_, call_.node, listings_);
}

}  // namespace pbhost
