#include "host/pbhost/server/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "dos/drive_table.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/server/accounts/node_logon.h"
#include "host/pbhost/server/admission/admission.h"
#include "host/pbhost/server/admission/claim_line.h"
#include "host/pbhost/server/admission/node_at_logon.h"
#include "host/pbhost/server/board/node_locks.h"
#include "host/pbhost/server/board/node_status_board.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/board/shared_folder.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/forwarded_caller.h"
#include "host/pbhost/server/calls/forwarded_peek.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/control/console_commands.h"
#include "host/pbhost/server/control/control_server.h"
#include "host/pbhost/server/control/node_channel.h"
#include "host/pbhost/server/defence/call_gate.h"
#include "host/pbhost/server/defence/logon_failures.h"
#include "host/pbhost/server/defence/refusal_log.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/log_lines.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/poll_source.h"
#include "host/pbhost/server/service/service.h"
#include "host/pbhost/server/status/board_status.h"
#include "host/pbhost/server/status/status_page.h"
#include "host/pbhost/server/upgrade/handover.h"
#include "host/pbhost/server/upgrade/in_place.h"
#include "net/ip_address.h"

namespace pbhost {

namespace {

using Clock = std::chrono::steady_clock;

// The nodes have this long to say goodbye before they are killed; the
// listener is gone well within 2 seconds.
constexpr std::chrono::milliseconds kShutdownGrace{1500};
// Out of descriptors or memory: calls wait in the backlog meanwhile,
// instead of the listener spinning on a socket it cannot take from.
constexpr int kAcceptBackoffMs = 200;
constexpr int kAcceptBatch = 32;
// How soon a log-on on another listener of the board shows here.
constexpr std::time_t kBoardScanSeconds = 2;

int g_wake_fd = -1;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reload = 0;
volatile std::sig_atomic_t g_upgrade = 0;

void wake(int signo) {
  const int saved = errno;
  if (signo == SIGTERM || signo == SIGINT) g_stop = 1;
  if (signo == SIGHUP) g_reload = 1;
  if (signo == SIGUSR2) g_upgrade = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wake_fd, &byte, 1);
  errno = saved;
}

void set_handler(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_IGN || handler == SIG_DFL ? 0 : SA_RESTART;
  ::sigaction(signo, &action, nullptr);
}

// What a node process must not keep of the listener's.
void reset_signals_for_node() {
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGCHLD, SIGPIPE}) set_handler(signo, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A node whose listener dies, however it dies, is told to go down as at a
// shutdown (goodbye, its log-off announced). A listener that died between
// the fork and the request has no one to tell: the node checks.
void end_with_listener(pid_t listener) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != listener) ::raise(SIGTERM);
}

std::string this_machine(const ServerSettings& options) {
  if (!options.machine.empty()) return options.machine;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

struct NodeProcess {
  pid_t pid = 0;
  std::string peer;
  std::string host;
  Transport transport = Transport::Telnet;
  Clock::time_point started;
  int channel = -1;      // the console's line to the node
  int failure_slot = 0;  // its slot of the failed log-ons (0: none)
};

// A node process whose caller is logging on: it holds a ticket and no node.
struct LoggingOn {
  NodeProcess process;
  Admission::Ticket ticket = 0;
  int claim = -1;  // the listener's end of its claim line; -1 once answered
};

// A browser opens up to six connections to a site at once.
constexpr int kBrowserConnections = 6;

class Listener {
 public:
  // With handed, the nodes, table and sockets of the program this one
  // replaced (an upgrade in place) are taken on.
  Listener(const ServerSettings& options, std::vector<ListenSocket> sockets, int wake_read_fd,
           const Handover* handed = nullptr)
      : options_(options),
        table_(options.nodes, options.first_node, options.last_node, handed ? handed->table_fd : -1),
        hosts_(options.nodes, handed ? handed->hosts_fd : -1),
        logon_failures_(options.nodes + options.logging_on_pool),
        proxies_(trusted_proxies(options)),
        sockets_(std::move(sockets)),
        wake_fd_(wake_read_fd) {
    for (const auto& [letter, dir] : options.drives) drives_.map(letter, dir);
    events_ = dos::resolve_path(options.event_dir, drives_).value_or("");
    const std::string status_folder = events_.empty() ? std::string() : node_status_folder(events_);
    locks_.emplace(options.run_dir.empty() ? default_run_dir() : options.run_dir,
                   status_folder.empty() ? options.host_dir : status_folder);
    if (!status_folder.empty()) {
      board_.emplace(
          NodeStatusWriter{status_folder, options.machine, options.first_node, options.last_node, ::getpid()}, table_,
          *locks_);
    }
    if (handed) adopt(*handed);
  }

  // Why this listener cannot serve its nodes; empty when it can. Then the
  // callers of its nodes that ended unannounced before it came are
  // announced, and what was left for its nodes is cleared.
  std::string start(std::time_t now) {
    if (!locks_->error().empty()) return locks_->error();
    if (board_) {
      if (auto problem = make_node_status_folder(board_settings_folder()); !problem.empty()) return problem;
      for (const std::string& folder : {events_, board_settings_folder()}) {
        if (auto problem = check_writable(folder); !problem.empty()) {
          const std::string owners = foreign_owners(board_settings_folder(), ::geteuid());
          return owners.empty() ? problem : problem + "; " + owners;
        }
      }
      if (auto overlap = board_->check_range(now); !overlap.empty()) return overlap;
      board_->scan(now);                                   // the other listeners' callers, who are to hear of ours
      if (!adopted_) announce_ended(board_->take_over());  // an upgrade's nodes are ours still
      next_scan_ = now + kBoardScanSeconds;
      next_refresh_ = now + kStatusRefreshSeconds;
    }
    clear_all_events();
    return {};
  }

  void add_source(PollSource& source) { sources_.push_back(&source); }
  void guard_with(CallGate& gate) { gate_ = &gate; }
  void log_refusals_with(RefusalLog& refusals) { refusals_ = &refusals; }
  const NodeTable& table() const { return table_; }

  // What the sysop's console works on.
  ConsoleBoard console_board() {
    return {options_,
            table_,
            drives_,
            [this](int node) {
              const auto it = nodes_.find(node);
              return it == nodes_.end() ? -1 : it->second.channel;
            },
            [] { g_stop = 1; },
            [this] { return prepare_upgrade(); }};
  }
  // What goes across an upgrade besides what the listener holds itself.
  void carry_on_upgrade(Handover carried) { carried_ = std::move(carried); }
  // Called between calls after each SIGHUP.
  void on_reload(std::function<void()> reload) { reload_ = std::move(reload); }

  // The shared node table, as one more thing the listener watches: the
  // others' files read every 2 s, its own touched every 30 s.
  class BoardSource : public PollSource {
   public:
    explicit BoardSource(Listener& listener) : listener_(listener) {}
    int poll_fd() const override { return -1; }
    void on_ready(short) override {}
    int timeout_ms() const override { return listener_.board_ ? listener_.board_timeout_ms() : -1; }
    void on_tick() override { listener_.board_tick(); }

   private:
    Listener& listener_;
  };

  int serve() {
    while (!g_stop) {
      // The wake pipe, then every listening socket, then the other sources.
      std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
      const bool backing_off = std::exchange(out_of_resources_, false);
      for (const auto& socket : sockets_) fds.push_back({backing_off ? -1 : socket.fd, POLLIN, 0});
      int timeout = backing_off ? kAcceptBackoffMs : -1;
      for (const PollSource* source : sources_) {
        fds.push_back({source->poll_fd(), source->poll_events(), 0});
        timeout = sooner(timeout, source->timeout_ms());
      }
      const std::size_t claims_at = fds.size();
      const std::vector<pid_t> asking = claim_lines(fds);
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      drain_wake();
      reap(false);
      if (std::exchange(g_reload, 0) != 0 && reload_) reload_();
      if (std::exchange(g_upgrade, 0) != 0) prepare_upgrade();  // the log says when it may not
      if (std::exchange(exec_pending_, false)) upgrade();
      for (std::size_t n = 0; n < sockets_.size() && !g_stop; ++n) {
        if (backing_off || (fds[1 + n].revents & POLLIN)) accept_all(sockets_[n]);
      }
      for (std::size_t n = 0; n < sources_.size() && !g_stop; ++n) {
        const short revents = fds[1 + sockets_.size() + n].revents;
        if (revents != 0) sources_[n]->on_ready(revents);
        sources_[n]->on_tick();
      }
      for (std::size_t n = 0; n < asking.size() && !g_stop; ++n) {
        if (fds[claims_at + n].revents != 0) answer_claim(asking[n]);
      }
    }
    shut_down();
    return 0;
  }

  // News for this server's nodes from before it started, or left by nodes
  // that had to be killed at the end, is for callers who are gone.
  void clear_all_events() const {
    if (events_.empty()) return;
    // Nodes still held by an earlier listener's processes keep theirs.
    int first = options_.first_node;
    for (int node = options_.first_node; node <= options_.last_node + 1; ++node) {
      if (node <= options_.last_node && table_.entry(node).state == NodeState::Free) continue;
      if (node > first) remove_events_for(events_, first, node - 1);
      first = node + 1;
    }
  }

 private:
  void drain_wake() {
    char buffer[64];
    while (::read(wake_fd_, buffer, sizeof buffer) > 0) {
    }
  }

  // The checked program is run in this one's place; empty, or why not.
  std::string prepare_upgrade() {
    std::string why = check_program(handover_signature(options_.nodes));
    if (why.empty()) {
      exec_pending_ = true;
      const char byte = 0;  // the loop goes round once more, whatever else it waits for
      [[maybe_unused]] const ssize_t n = ::write(g_wake_fd, &byte, 1);
    } else {
      report_problem("upgrade", why + "; the listener serves on with the program it has");
    }
    return why;
  }

  void upgrade() {
    Handover handover = carried_;
    for (const auto& socket : sockets_)
      handover.sockets.push_back({socket.fd, socket.transport, socket.plain, socket.where});
    handover.table_fd = table_.memory_fd();
    handover.hosts_fd = hosts_.memory_fd();
    for (const auto& [node, p] : nodes_) {
      handover.nodes.push_back(
          {node, p.pid, p.transport, p.channel,
           std::chrono::duration_cast<std::chrono::nanoseconds>(p.started.time_since_epoch()).count(), p.host, p.peer});
    }
    write_note("upgrade", {{"program", program_path()}, {"nodes", std::to_string(nodes_.size())}});
    const std::string why = exec_program(handover);  // returns only when it failed
    report_problem("upgrade", why + "; the listener serves on with the program it has");
  }

  void adopt(const Handover& handed) {
    for (const HandedNode& n : handed.nodes) {
      nodes_[n.node] = NodeProcess{
          n.pid,
          n.peer,
          n.host,
          n.transport,
          Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(n.started_ns))),
          n.channel};
    }
    adopted_ = true;
    write_note("upgraded", {{"program", program_path()}, {"nodes", std::to_string(nodes_.size())}});
    reap(false);  // those that ended while the programs changed
  }

  void accept_all(const ListenSocket& socket) {
    // A batch, not until the backlog is empty: callers who keep coming
    // must not keep the listener from freeing the nodes of those who left.
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd = ::accept4(socket.fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        out_of_resources_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return;  // EAGAIN: all taken
      }
      take_call(fd, address, socket);
      ::close(fd);
    }
  }

  void take_call(int fd, const sockaddr_storage& address, const ListenSocket& socket) {
    const std::string_view transport = transport_name(socket.transport);
    const std::string peer = address_text(address);
    const std::string host = address_group(address);
    // A trusted proxy's calls are judged by the caller behind it: a rate
    // block or the limit on the proxy itself would refuse every caller.
    // The gate meets the caller the proxy names here; the node checks the
    // ranges and the limit again once it has taken the header.
    const auto ip = ip_of(address);
    const bool proxy = ip && proxies_.contains(*ip);
    const auto named = proxy ? peek_forwarded_caller(fd, socket.transport, proxies_) : std::nullopt;
    const auto refuse = [&](const std::string& text, metrics::RefusalReason why) {
      refuse_call(socket.transport, fd, text);
      if (named) return refusals_->refused(address_group(*named), ip_text(*named), why, transport);
      refusals_->refused(host, peer, why, transport);
    };
    std::optional<Refusal> refusal;
    if (gate_ && named) refusal = gate_->check(*named, socket.transport);
    if (gate_ && !proxy) refusal = gate_->check(address, socket.transport);
    if (refusal) return refuse(refusal->text, refusal->why);
    // A web request may be for the page, which is no call: its node checks the limit on an upgrade.
    if (!proxy && socket.transport != Transport::Web && !within_address_limit(hosts_, host, options_.max_per_address)) {
      return refuse(address_limit_text(options_.max_per_address), metrics::RefusalReason::AddressLimit);
    }
    // Every node is held by a caller who logged on: this one would find none either.
    // A web request may be for the page, which needs no node.
    if (socket.transport != Transport::Web && !table_.lowest_free())
      return refuse(nodes_busy_text(table_), metrics::RefusalReason::Busy);
    // Until log-on a connection holds a ticket, not a node.
    const std::string group = named ? address_group(*named) : host;
    AdmissionLimits limits{options_.logging_on_per_address, options_.logging_on_pool};
    if (socket.transport == Transport::Web) limits.per_address = std::max(limits.per_address, kBrowserConnections);
    if (proxy && !named) limits.per_address = limits.in_all;  // the proxy's callers, not yet named
    Admission::Ticket ticket = 0;
    if (const auto refused = admission_.admit(group, limits, ticket)) {
      return refuse(admission_refusal_text(*refused), admission_refusal_why(*refused));
    }
    const auto claim = make_claim_line();
    if (!claim) {
      admission_.release(ticket);
      report_problem("node-process", std::string("cannot make a claim line: ") + std::strerror(errno));
      return refuse("The system cannot take your call just now: please call again later.",
                    metrics::RefusalReason::NoProcess);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // every frame at once
    // Only a console gives a node orders.
    std::optional<NodeChannel> channel;
    if (!options_.control_path.empty()) channel = make_node_channel();
    std::fflush(nullptr);
    const pid_t listener = ::getpid();
    const int failure_slot = logon_failures_.claim_slot();
    const pid_t pid = ::fork();
    const int fork_error = errno;
    if (pid == 0) {
      for (const auto& listening : sockets_) ::close(listening.fd);
      ::close(wake_fd_);
      ::close(g_wake_fd);
      for (PollSource* source : sources_) source->close_in_node();
      for (const auto& [other, process] : nodes_) ::close(process.channel);
      for (const auto& [other, call] : logging_on_) {
        ::close(call.process.channel);
        ::close(call.claim);
      }
      if (channel) ::close(channel->listener_end);
      ::close(claim->listener_end);
      reset_signals_for_node();
      end_with_listener(listener);
      NodeCall call{0, fd, peer, proxy ? std::string() : host, claim->node_end, socket.transport, socket.plain};
      call.listener = listener;
      call.channel_fd = channel ? channel->node_end : -1;
      call.hosts = &hosts_;
      call.logon_failures = &logon_failures_;
      call.failure_slot = failure_slot;
      call.gate = gate_;
      const int status = run_node(options_, table_, call);
      std::fflush(nullptr);
      ::_exit(status);
    }
    ::close(claim->node_end);
    if (channel) ::close(channel->node_end);
    if (pid < 0) {
      if (channel) ::close(channel->listener_end);
      ::close(claim->listener_end);
      admission_.release(ticket);
      logon_failures_.free_slot(failure_slot);
      report_problem("node-process", std::string("cannot start a node process: ") + std::strerror(fork_error));
      return refuse("The system cannot take your call just now: please call again later.",
                    metrics::RefusalReason::NoProcess);
    }
    logging_on_[pid] = LoggingOn{NodeProcess{pid, peer, host, socket.transport, Clock::now(),
                                             channel ? channel->listener_end : -1, failure_slot},
                                 ticket, claim->listener_end};
  }

  // The claim lines of the callers logging on that have not asked yet,
  // added to fds; the pids in the same order.
  std::vector<pid_t> claim_lines(std::vector<pollfd>& fds) const {
    std::vector<pid_t> pids;
    for (const auto& [pid, call] : logging_on_) {
      if (call.claim < 0) continue;
      fds.push_back({call.claim, POLLIN, 0});
      pids.push_back(pid);
    }
    return pids;
  }

  // A caller gave a name: a node for them, or what they are told instead.
  void answer_claim(pid_t pid) {
    const auto it = logging_on_.find(pid);
    if (it == logging_on_.end() || it->second.claim < 0) return;
    LoggingOn& call = it->second;
    const auto ask = read_node_ask(call.claim);
    if (!ask) {  // gone, or not one of ours: its end is logged when it is reaped
      ::close(std::exchange(call.claim, -1));
      return;
    }
    int lock = -1;
    NodeGrant grant =
        take_node_at_logon(table_, hosts_, *ask, options_.max_per_address, std::time(nullptr), [&](int candidate) {
          lock = locks_->take(candidate);  // -1: an earlier listener's node holds it
          return lock >= 0;
        });
    if (!grant.node) {
      answer_node_ask(call.claim, {0, grant.text});
      ::close(std::exchange(call.claim, -1));
      const std::string group = ask->group.empty() ? call.process.host : ask->group;
      refusals_->refused(group, ask->peer, grant.why, transport_name(call.process.transport));
      return;
    }
    const int node = *grant.node;
    answer_node_ask(call.claim, {node, {}, lock});  // the node holds its lock from here until it ends
    ::close(lock);
    ::close(call.claim);
    admission_.release(call.ticket);
    call.process.peer = ask->peer;
    nodes_[node] = call.process;
    table_.set_pid(node, pid);
    log_connect({node, ask->peer, transport_name(call.process.transport)}, static_cast<long>(pid));
    logging_on_.erase(it);
  }

  // Every node process that has ended: its slot freed and its end logged.
  void reap(bool blocking) {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, blocking ? 0 : WNOHANG);
      if (pid <= 0) return;
      for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
        if (it->second.pid != pid) continue;
        ended(it->first, it->second, status);
        locks_->remove(it->first);
        if (it->second.channel >= 0) ::close(it->second.channel);
        nodes_.erase(it);
        break;
      }
      if (const auto it = logging_on_.find(pid); it != logging_on_.end()) {
        ended_logging_on(it->second, status);
        logging_on_.erase(it);
      }
      if (blocking) return;
    }
  }

  void ended(int node, NodeProcess process, int status) {
    const NodeEntry entry = table_.entry(node);
    // The caller behind a trusted proxy, as the node learnt it.
    process.peer = hosts_.peer(node).value_or(process.peer);
    count_failed_logons(process.failure_slot);
    hosts_.clear(node);
    std::string why;
    std::optional<SessionEnd> counted;  // none: killed by a signal
    bool announce = false;
    bool cleared = false;  // a node that ended its session clears what was left for it
    if (WIFEXITED(status)) {
      const auto end = session_end_of_status(WEXITSTATUS(status));
      if (end == SessionEnd::NoCall) {
        // Nobody logged on, so there is nobody to announce or clear for.
        log_closed({node, process.peer, transport_name(process.transport)}, session_end_word(*end));
        metrics::count_call(transport_name(process.transport), SessionEnd::NoCall, 0);
        table_.release(node);
        return;
      }
      why = end ? std::string(session_end_word(*end)) : "failed";
      counted = end.value_or(SessionEnd::Failed);
      cleared = end && end != SessionEnd::Failed;
    } else {
      why = stopping_ ? "shutdown" : "killed-by-signal-" + std::to_string(WTERMSIG(status));
      if (stopping_) counted = SessionEnd::Shutdown;
      // The node could not say it has gone: say it for it.
      announce = entry.state == NodeState::Online || entry.state == NodeState::LoggingOff;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - process.started).count();
    metrics::count_call(transport_name(process.transport), counted,
                        std::chrono::duration<double>(Clock::now() - process.started).count());
    std::optional<std::string_view> user;
    if (entry.state == NodeState::Online || entry.state == NodeState::LoggingOff) user = entry.user;
    log_logoff({node, process.peer, transport_name(process.transport)}, user, seconds, why);
    table_.release(node);
    if (!cleared) {
      clear_events(node);
      if (board_) board_->write_free(node);
    }
    if (announce) announce_log_off(node, entry.user);
  }

  // A connection that never logged on: no node to free, no one to announce.
  // The failed log-ons of an ended process, toward its group's rate block.
  void count_failed_logons(int failure_slot) {
    if (const auto failed = logon_failures_.take(failure_slot); failed && gate_) {
      gate_->count_failed_logons(failed->group, failed->failures);
    }
    logon_failures_.free_slot(failure_slot);
  }

  void ended_logging_on(const LoggingOn& call, int status) {
    admission_.release(call.ticket);
    count_failed_logons(call.process.failure_slot);
    if (call.claim >= 0) ::close(call.claim);
    if (call.process.channel >= 0) ::close(call.process.channel);
    std::string why = "failed";
    std::optional<SessionEnd> counted = SessionEnd::Failed;  // none: killed by a signal
    if (WIFEXITED(status)) {
      if (const auto end = session_end_of_status(WEXITSTATUS(status))) {
        why = session_end_word(*end);
        counted = *end;
      }
    } else {
      why = stopping_ ? "shutdown" : "killed-by-signal-" + std::to_string(WTERMSIG(status));
      counted = stopping_ ? std::optional(SessionEnd::Shutdown) : std::nullopt;
    }
    const std::string_view transport = transport_name(call.process.transport);
    log_closed({0, call.process.peer, transport}, why);
    metrics::count_call(transport, counted, std::chrono::duration<double>(Clock::now() - call.process.started).count());
  }

  void clear_events(int node) const {
    if (!events_.empty()) remove_events_for(events_, node);
  }

  // Callers whose node ended without a word, found in the shared node table.
  void announce_ended(const std::vector<NodeEntry>& ended) {
    for (const NodeEntry& entry : ended) {
      log_logoff({entry.node, entry.address, entry.transport}, entry.user, std::nullopt, "unannounced");
      if (table_.local(entry.node)) clear_events(entry.node);
      announce_log_off(entry.node, entry.user);
    }
  }

  std::string board_settings_folder() const { return node_status_folder(events_); }

  int board_timeout_ms() const {
    const std::time_t now = std::time(nullptr);
    return static_cast<int>(std::max<std::time_t>(0, std::min(next_scan_, next_refresh_) - now) * 1000 + 50);
  }

  void board_tick() {
    if (!board_) return;
    const std::time_t now = std::time(nullptr);
    if (now >= next_scan_) {
      announce_ended(board_->scan(now));
      next_scan_ = now + kBoardScanSeconds;
    }
    // A folder that is down is tried at every scan, so that its return is
    // written at once.
    if (now >= next_refresh_ || board_->down()) {
      for (const NodeEntry& entry : board_->refresh(now)) announce_back(entry);
      next_refresh_ = now + kStatusRefreshSeconds;
    }
  }

  // Another machine announced this caller's log-off while our folder was
  // down: the others hear she is on again, as at a log-on.
  void announce_back(const NodeEntry& entry) {
    log_back({entry.node, entry.address, entry.transport}, entry.user, "folder-returned");
    announce(entry.node, entry.user, EventKind::LogOn);
  }

  void announce_log_off(int node, const std::string& user) { announce(node, user, EventKind::LogOff); }

  void announce(int node, const std::string& user, EventKind kind) {
    const ServerSettings options = node_options(options_, node);
    const NodeMessenger messenger(MessengerSettings{node, options.nodes, user, options.event_dir,
                                                    node_host_dir(options.host_dir, node), options.peers, &table_},
                                  drives_);
    for (const auto& problem : messenger.announce(kind)) report_problem("notice", problem, node);
  }

  void shut_down() {
    stopping_ = true;
    for (const auto& socket : sockets_) ::close(socket.fd);
    log_shutdown();
    for (const auto& [node, process] : nodes_) ::kill(process.pid, SIGTERM);
    for (const auto& [pid, call] : logging_on_) ::kill(pid, SIGTERM);
    const auto give_up = Clock::now() + kShutdownGrace;
    while (!nodes_.empty() || !logging_on_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
      if (left <= 0) break;
      pollfd woken{wake_fd_, POLLIN, 0};
      ::poll(&woken, 1, static_cast<int>(left));
      drain_wake();
      reap(false);
    }
    for (const auto& [node, process] : nodes_) ::kill(process.pid, SIGKILL);
    for (const auto& [pid, call] : logging_on_) ::kill(pid, SIGKILL);
    while (!nodes_.empty() || !logging_on_.empty()) reap(true);
    clear_all_events();
    if (board_) board_->withdraw();
  }

  const ServerSettings& options_;
  NodeTable table_;
  CallerHosts hosts_;
  LogonFailures logon_failures_;
  CidrList proxies_;  // --trusted-proxy
  dos::DriveTable drives_;
  std::string events_;  // the event folder, empty when its drive is not mapped
  std::optional<NodeLocks> locks_;
  std::optional<NodeStatusBoard> board_;  // none without an event folder
  std::time_t next_scan_ = 0;
  std::time_t next_refresh_ = 0;
  std::vector<ListenSocket> sockets_;
  std::vector<PollSource*> sources_;
  CallGate* gate_ = nullptr;
  RefusalLog* refusals_ = nullptr;
  std::function<void()> reload_;
  int wake_fd_;
  std::map<int, NodeProcess> nodes_;  // by node number
  Handover carried_;
  bool adopted_ = false;
  bool exec_pending_ = false;
  std::map<pid_t, LoggingOn> logging_on_;  // by pid: no node yet
  Admission admission_;
  bool stopping_ = false;
  bool out_of_resources_ = false;
};

// Every socket the options name, bound here or inherited; an entry with
// fd -1 says what went wrong.
std::vector<ListenSocket> listening_sockets(const ServerSettings& options, const std::optional<Handover>& handed) {
  if (handed) {
    std::vector<ListenSocket> sockets;
    for (const auto& s : handed->sockets) sockets.push_back({s.fd, {}, s.where, s.transport, s.plain});
    return sockets;
  }
  if (options.socket_activation) return inherited_listen_sockets();
  std::vector<ListenSocket> sockets;
  for (const Listening& wanted : options.listens) {
    ListenSocket socket = open_listen_socket(wanted.address);
    socket.transport = wanted.transport;
    socket.plain = wanted.plain;
    const bool failed = socket.fd < 0;
    sockets.push_back(std::move(socket));
    if (failed) break;
  }
  return sockets;
}

}  // namespace

int run_listener(const ServerSettings& given, const SettingsReader& board_reader) {
  ServerSettings options = given;
  options.machine = this_machine(given);
  if (!open_service_log(options)) return 1;
  std::string handover_problem;
  const std::optional<Handover> handed = take_handover(handover_problem);
  if (!handover_problem.empty()) report_problem("upgrade", handover_problem);
  std::vector<ListenSocket> sockets = listening_sockets(options, handed);
  for (const auto& socket : sockets) {
    if (socket.fd >= 0) continue;
    report_problem("listen", socket.error);
    for (const auto& other : sockets) {
      if (other.fd >= 0) ::close(other.fd);
    }
    return 1;
  }
  // Every call takes the settings of the moment: the command line's, with
  // the [BOARD] section read at start and at every SIGHUP over them.
  CallSettings settings(options, board_reader);
  if (!settle_service(options, settings)) return 1;
  int wake_pipe[2];
  if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    report_problem("start", std::string("cannot make a pipe: ") + std::strerror(errno));
    return 1;
  }
  g_wake_fd = wake_pipe[1];
  set_handler(SIGTERM, wake);
  set_handler(SIGINT, wake);
  set_handler(SIGCHLD, wake);
  set_handler(SIGHUP, wake);
  set_handler(SIGUSR2, wake);
  set_handler(SIGPIPE, SIG_IGN);
  ControlSocket control;
  if (handed && handed->control_fd >= 0) {
    control = {handed->control_fd, {}, handed->control_device, handed->control_inode};
  } else if (!options.control_path.empty() && (control = open_control_socket(options.control_path)).fd < 0) {
    report_problem("control-socket", control.error);
    return 1;
  }
  try {
    metrics::SharedCounters counters =
        handed ? metrics::SharedCounters(handed->counters_fd) : metrics::SharedCounters();  // before the first fork
    if (!options.users_store.empty()) count_accounts(options.users_store);
    CallGate gate(settings.current());  // the [BOARD] section may set its limits
    if (!gate.error().empty()) throw std::runtime_error(gate.error());
    if (!prepare_node_connections(options, sockets)) return 1;
    std::vector<std::pair<std::string, Transport>> listening;
    for (const auto& socket : sockets) listening.emplace_back(socket.where, socket.transport);
    Listener listener(settings.current(), std::move(sockets), wake_pipe[0], handed ? &*handed : nullptr);
    if (const std::string problem = listener.start(std::time(nullptr)); !problem.empty()) {
      // A folder of the board that cannot be written: a stamped line, as the log's others.
      write_note("problem", {{"about", "start"}, {"detail", problem}});
      if (control.fd >= 0) remove_control_socket(options.control_path, control);
      return 1;
    }
    for (const auto& [where, transport] : listening) {
      log_listening(where, transport_name(transport));
    }
    listener.guard_with(gate);
    listener.add_source(gate);
    RefusalLog refusals;
    listener.log_refusals_with(refusals);
    listener.add_source(refusals);
    BoardStatus status;
    if (options.status_listen) {
      status =
          open_board_status(*options.status_listen, listener.table(), gate, counters, handed ? handed->status_fd : -1);
    }
    if (!status.error.empty()) throw std::runtime_error(status.error);
    if (status.server) listener.add_source(*status.server);
    listener.on_reload([&] {
      reload_service(options, settings);
      if (const std::string why = gate.reload(settings.current()); !why.empty()) {
        write_note("deny-file-kept", {{"why", why}});
      }
    });
    Listener::BoardSource board(listener);
    listener.add_source(board);
    std::optional<Console> console;
    std::optional<ControlServer> control_server;
    if (control.fd >= 0) {
      ConsoleBoard console_board = listener.console_board();
      console_board.status_json = [&listener, &gate, started = std::time(nullptr)] {
        return status_page(listener.table(), BoardFacts{started, gate.blocked_groups(), metrics::shared_block()},
                           std::time(nullptr), StatusView::Callers);
      };
      console.emplace(std::move(console_board));
      control_server.emplace(options.control_path, std::move(control), *console);
      listener.add_source(*control_server);
    }
    listener.carry_on_upgrade({.sockets = {},
                               .control_fd = control_server ? control_server->socket().fd : -1,
                               .control_device = control_server ? control_server->socket().device : 0,
                               .control_inode = control_server ? control_server->socket().inode : 0,
                               .status_fd = status.server ? status.server->listening_fd() : -1,
                               .counters_fd = counters.memory_fd(),
                               .nodes = {}});
    start_sysop_log();
    return listener.serve();
  } catch (const std::exception& e) {
    report_problem("server", e.what());
    return 1;
  }
}

}  // namespace pbhost
