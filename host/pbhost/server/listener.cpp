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
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/server/control/console_commands.h"
#include "host/pbhost/server/status/status_page.h"
#include "host/pbhost/server/control/control_server.h"
#include "host/pbhost/server/control/node_channel.h"
#include "host/pbhost/server/defence/call_gate.h"
#include "net/ip_address.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/forwarded_caller.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/board/node_locks.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/board/node_status_board.h"
#include "host/pbhost/server/poll_source.h"
#include "host/pbhost/server/service/service.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/status/board_status.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/server/control/console_commands.h"
#include "host/pbhost/server/control/control_server.h"
#include "host/pbhost/server/control/node_channel.h"
#include "host/pbhost/server/defence/call_gate.h"
#include "net/ip_address.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/forwarded_caller.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/board/node_locks.h"
#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/board/node_status_board.h"
#include "host/pbhost/server/board/shared_folder.h"
#include "host/pbhost/server/poll_source.h"
#include "host/pbhost/server/service/service.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/status/board_status.h"
#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/defence/refusal_log.h"
#include "host/pbhost/server/calls/forwarded_peek.h"
#include "host/pbhost/server/log_lines.h"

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

void wake(int signo) {
  const int saved = errno;
  if (signo == SIGTERM || signo == SIGINT) g_stop = 1;
  if (signo == SIGHUP) g_reload = 1;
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
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) set_handler(signo, SIG_DFL);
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
  int channel = -1;  // the console's line to the node
};

class Listener {
 public:
  Listener(const ServerSettings& options, std::vector<ListenSocket> sockets, int wake_read_fd)
      : options_(options),
        table_(options.nodes, options.first_node, options.last_node),
        hosts_(options.nodes),
        proxies_(trusted_proxies(options)),
        sockets_(std::move(sockets)),
        wake_fd_(wake_read_fd) {
    for (const auto& [letter, dir] : options.drives) drives_.map(letter, dir);
    events_ = dos::resolve_path(options.event_dir, drives_).value_or("");
    const std::string status_folder = events_.empty() ? std::string() : node_status_folder(events_);
    locks_.emplace(options.run_dir.empty() ? default_run_dir() : options.run_dir,
                   status_folder.empty() ? options.host_dir : status_folder);
    if (!status_folder.empty()) {
      board_.emplace(NodeStatusWriter{status_folder, options.machine, options.first_node, options.last_node, ::getpid()},
                     table_, *locks_);
    }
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
      board_->scan(now);  // the other listeners' callers, who are to hear of ours
      announce_ended(board_->take_over());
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
    return {options_, table_, drives_,
            [this](int node) {
              const auto it = nodes_.find(node);
              return it == nodes_.end() ? -1 : it->second.channel;
            },
            [] { g_stop = 1; }};
  }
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
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      drain_wake();
      reap(false);
      if (std::exchange(g_reload, 0) != 0 && reload_) reload_();
      for (std::size_t n = 0; n < sockets_.size() && !g_stop; ++n) {
        if (backing_off || (fds[1 + n].revents & POLLIN)) accept_all(sockets_[n]);
      }
      for (std::size_t n = 0; n < sources_.size() && !g_stop; ++n) {
        const short revents = fds[1 + sockets_.size() + n].revents;
        if (revents != 0) sources_[n]->on_ready(revents);
        sources_[n]->on_tick();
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
    if (!proxy && !within_address_limit(hosts_, host, options_.max_per_address)) {
      return refuse(address_limit_text(options_.max_per_address), metrics::RefusalReason::AddressLimit);
    }
    int lock = -1;
    const auto node = table_.claim(std::time(nullptr), CallInfo{transport, peer}, [&](int candidate) {
      lock = locks_->take(candidate);  // -1: a node of an earlier listener still holds it
      return lock >= 0;
    });
    if (!node) {
      return refuse("All " + std::to_string(options_.last_node - options_.first_node + 1) +
                        " nodes are busy: please call again later.",
                    metrics::RefusalReason::Busy);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // every frame at once
    hosts_.set(*node, proxy ? std::string_view{} : host, peer);
    // Only a console gives a node orders.
    std::optional<NodeChannel> channel;
    if (!options_.control_path.empty()) channel = make_node_channel();
    std::fflush(nullptr);
    const pid_t listener = ::getpid();
    const pid_t pid = ::fork();
    const int fork_error = errno;
    if (pid == 0) {
      for (const auto& listening : sockets_) ::close(listening.fd);
      ::close(wake_fd_);
      ::close(g_wake_fd);
      for (PollSource* source : sources_) source->close_in_node();
      for (const auto& [other, process] : nodes_) ::close(process.channel);
      if (channel) ::close(channel->listener_end);
      reset_signals_for_node();
      end_with_listener(listener);
      NodeCall call{*node, fd, peer, socket.transport, socket.plain};
      call.listener = listener;  // the node's lock stays held through lock, until it ends
      call.channel_fd = channel ? channel->node_end : -1;
      call.hosts = &hosts_;
      call.gate = gate_;
      const int status = run_node(options_, table_, call);
      std::fflush(nullptr);
      ::_exit(status);
    }
    ::close(lock);
    if (channel) ::close(channel->node_end);
    if (pid < 0) {
      if (channel) ::close(channel->listener_end);
      table_.release(*node);
      hosts_.clear(*node);
      report_problem("node-process", std::string("cannot start a node process: ") + std::strerror(fork_error), *node);
      return refuse("The system cannot take your call just now: please call again later.", metrics::RefusalReason::NoProcess);
    }
    nodes_[*node] = NodeProcess{pid, peer, host, socket.transport, Clock::now(), channel ? channel->listener_end : -1};
    table_.set_pid(*node, pid);
    log_connect({*node, peer, transport}, static_cast<long>(pid));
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
      if (blocking) return;
    }
  }

  void ended(int node, NodeProcess process, int status) {
    const NodeEntry entry = table_.entry(node);
    // The caller behind a trusted proxy, as the node learnt it.
    process.peer = hosts_.peer(node).value_or(process.peer);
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
    metrics::count_call(transport_name(process.transport), counted, std::chrono::duration<double>(Clock::now() - process.started).count());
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
    const auto give_up = Clock::now() + kShutdownGrace;
    while (!nodes_.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
      if (left <= 0) break;
      pollfd woken{wake_fd_, POLLIN, 0};
      ::poll(&woken, 1, static_cast<int>(left));
      drain_wake();
      reap(false);
    }
    for (const auto& [node, process] : nodes_) ::kill(process.pid, SIGKILL);
    while (!nodes_.empty()) reap(true);
    clear_all_events();
    if (board_) board_->withdraw();
  }

  const ServerSettings& options_;
  NodeTable table_;
  CallerHosts hosts_;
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
  bool stopping_ = false;
  bool out_of_resources_ = false;
};

// Every socket the options name, bound here or inherited; an entry with
// fd -1 says what went wrong.
std::vector<ListenSocket> listening_sockets(const ServerSettings& options) {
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
  std::vector<ListenSocket> sockets = listening_sockets(options);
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
  set_handler(SIGPIPE, SIG_IGN);
  ControlSocket control;
  if (!options.control_path.empty() && (control = open_control_socket(options.control_path)).fd < 0) {
    report_problem("control-socket", control.error);
    return 1;
  }
  try {
    metrics::SharedCounters counters;  // before the first fork
    CallGate gate(settings.current());  // the [BOARD] section may set its limits
    if (!gate.error().empty()) throw std::runtime_error(gate.error());
    if (!prepare_node_connections(options, sockets)) return 1;
    std::vector<std::pair<std::string, Transport>> listening;
    for (const auto& socket : sockets) listening.emplace_back(socket.where, socket.transport);
    Listener listener(settings.current(), std::move(sockets), wake_pipe[0]);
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
    if (options.status_listen) status = open_board_status(*options.status_listen, listener.table(), gate, counters);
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
        return status_page(listener.table(), BoardFacts{started, gate.blocked_groups()}, std::time(nullptr),
                           StatusView::Callers);
      };
      console.emplace(std::move(console_board));
      control_server.emplace(options.control_path, std::move(control), *console);
      listener.add_source(*control_server);
    }
    start_sysop_log();
    return listener.serve();
  } catch (const std::exception& e) {
    report_problem("server", e.what());
    return 1;
  }
}

}  // namespace pbhost
