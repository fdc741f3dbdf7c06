#include "host/pbhost/server/node_session_hooks.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/pc_colours.h"
#include "dos/drive_table.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/logon_prompt.h"
#include "host/pbhost/server/admission/claim_line.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/log_lines.h"

namespace pbhost {

namespace {

constexpr std::int64_t kMsPerSecond = 1'000;
// The listener answers at once; a listener too busy to in this time is as good as gone.
constexpr std::chrono::milliseconds kClaimWait{5000};

// A node's folder is made on its first call; its parent must exist.
void make_host_dir(const std::string& dir, int node) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    const std::string detail = "cannot make the host directory " + dir + ": " + std::strerror(errno);
    report_problem("host-dir", detail, node);
  }
}

// A hang-up request left for the caller before (a node that was killed)
// must not hang up the next one.
void remove_stale_hangup(const std::string& host_dir) {
  if (const auto path = dos::resolve_path(host_dir + kHangupFileName, dos::DriveTable{})) ::unlink(path->c_str());
}

std::string_view charset_word(term::Charset charset) { return charset == term::Charset::Utf8 ? "utf8" : "cp437"; }

}  // namespace

NodeSessionHooks::NodeSessionHooks(const ServerSettings& options, NodeTable& table, NodeCall& call,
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
  return {
      .charset = !options_.charset, .line_editing = options_.line_editing, .bound_ms = probe_bound_ms(line_.opened_in)};
}

void NodeSessionHooks::terminal_settled(const TerminalTraits& settled) {
  charset_ = std::string(charset_word(settled.charset));
  if (call_.node > 0) table_.set_terminal(call_.node, line_.terminal_type, *charset_);
}

void NodeSessionHooks::adjust(CallerSettings& settings) {
  settings.key_rate = options_.key_rate;
  settings.keys_seen = [this] {
    if (call_.node > 0) table_.key_pressed(call_.node, std::time(nullptr));
  };
}

SysopNote NodeSessionHooks::note() {
  // The node as it is when the problem comes: 0 until one is taken.
  return [this](std::string_view about, std::string_view detail) { report_problem(about, detail, call_.node); };
}

void NodeSessionHooks::caller_opened(Caller& caller) {
  caller.set_plain(line_.plain);
  caller.set_screen_reader(line_.screen_reader);
}

std::optional<LoggedOnCaller> NodeSessionHooks::log_on(Caller& caller) {
  if (options_.logon_seconds > 0) caller.set_deadline(caller.now_ms() + options_.logon_seconds * kMsPerSecond);
  if (account_log_on_) return account_log_on_(caller);
  return LoggedOnCaller{
      ask_logon_name(caller, node_to_show(table_, options_), options_.nodes, options_.board, kNoAccountsNote)};
}

int NodeSessionHooks::node_to_show(const NodeTable& table, const ServerSettings& options) {
  return table.lowest_free().value_or(options.first_node);
}

std::optional<NodeTaken> NodeSessionHooks::take_node(const std::string&) {
  const LogOnAsk ask{table_.lowest_free().value_or(0), call_.group, call_.peer,
                     std::string(transport_name(call_.transport))};
  const auto answer = ask_for_node(call_.claim_fd, ask, kClaimWait);
  ::close(call_.claim_fd);
  call_.claim_fd = -1;
  if (!answer) return NodeTaken{0, "The system cannot take your call just now: please call again later."};
  if (answer->node == 0) return NodeTaken{0, answer->text};
  call_.node = answer->node;  // answer->lock_fd stays open: the node's lock, held while this process lives
  const std::string host_dir = node_host_dir(options_.host_dir, call_.node);
  make_host_dir(host_dir, call_.node);
  remove_stale_hangup(host_dir);
  console_.took_node(call_.node);
  if (charset_) table_.set_terminal(call_.node, line_.terminal_type, *charset_);
  return NodeTaken{call_.node, {}};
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
  if (call_.hosts && call_.node > 0) call_.hosts->set(call_.node, {}, call_.peer);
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
