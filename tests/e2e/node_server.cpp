#include "node_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "term/cell_grid.h"
#include "tests/support/process.h"

namespace e2e {

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
enum TelnetState { kData, kAfterIac, kOption, kSubneg, kSubnegIac };

}  // namespace

bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

std::vector<std::string> node_server_argv(const Scratch& scratch, const Library& library, int nodes,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> argv{built("pbhost"), "--nodes", std::to_string(nodes), "--host-dir",
                                scratch.str() + "/node%d", "--drive", "G=" + library.events, "--run-dir",
                                scratch.str() + "/run",
                                // Tests call from loopback far more often than the rate block lets
                                // anyone; the defence tests turn it back on.
                                "--rate-connects", "0"};
  if (std::find(extra.begin(), extra.end(), kTerminalsDecide) == extra.end()) {
    argv.insert(argv.end(), {"--charset", "cp437"});
  }
  for (const auto& word : extra) {
    if (word != kTerminalsDecide) argv.push_back(word);
  }
  argv.push_back(built("glidran.pex"));
  for (const auto& arg : library.pex_args()) argv.push_back(arg);
  return argv;
}

NodeServer::NodeServer(const Scratch& scratch, const Library& library, int nodes, const std::vector<std::string>& extra,
                       const std::string& log_name, const std::string& program)
    : log_path_(scratch / log_name) {
  std::vector<std::string> argv = node_server_argv(scratch, library, nodes, extra);
  if (!program.empty()) argv.front() = program;
  // Listening options add up: the default only where the test names none.
  const bool listens = std::any_of(extra.begin(), extra.end(), [](const std::string& word) {
    return word.rfind("--listen", 0) == 0 || word.rfind("--plain-listen", 0) == 0;
  });
  if (!listens) argv.insert(argv.begin() + 1, {"--listen", "127.0.0.1:0"});
  const test_support::Command command(argv);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    command.exec_or_exit();
  }
  ::setpgid(pid_, pid_);
  static const std::regex listening(R"(listening address=(?:\[[0-9a-f:]*\]|[0-9.]+):(\d+))");
  wait_until(
      [&] {
        std::smatch m;
        const std::string text = log();
        if (std::regex_search(text, m, listening)) port_ = std::atoi(m[1].str().c_str());
        return port_ > 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      },
      std::chrono::seconds(20));
}

NodeServer::~NodeServer() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  if (!reaped_) ::waitpid(pid_, nullptr, 0);
}

int NodeServer::port_of(const std::string& transport) const {
  // Each listening socket is logged in turn after start: this one may come a moment later.
  const std::regex listening(R"(listening address=(?:\[[0-9a-f:]*\]|[0-9.]+):(\d+) transport=)" + transport);
  int port = 0;
  wait_until(
      [&] {
        std::smatch m;
        const std::string text = log();
        if (std::regex_search(text, m, listening)) port = std::atoi(m[1].str().c_str());
        return port > 0;
      },
      std::chrono::seconds(20));
  return port;
}

int NodeServer::status_port() const {
  static const std::regex where(R"(status-server address=127\.0\.0\.1:(\d+))");
  int port = 0;
  wait_until([&] {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, where)) port = std::stoi(m[1].str());
    return port > 0;
  });
  return port;
}

std::string NodeServer::log() const { return read_file(log_path_); }

bool NodeServer::wait_log(const std::string& text) const {
  return wait_until([&] { return log().find(text) != std::string::npos; });
}

pid_t NodeServer::node_pid(int node) const {
  const std::regex connect("connect node=" + std::to_string(node) + R"( pid=(\d+))");
  const std::string text = log();
  pid_t pid = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), connect), end; it != end; ++it) {
    pid = static_cast<pid_t>(std::atoi((*it)[1].str().c_str()));
  }
  // Never 0: a kill() of it would reach the whole process group, ctest's too.
  if (pid <= 0) {
    ADD_FAILURE() << "no node process on node " << node << " in the log:\n" << text;
    return std::numeric_limits<pid_t>::max();
  }
  return pid;
}

void NodeServer::kill_listener() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

int NodeServer::stop(int signo) {
  ::kill(pid_, signo);
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10));
  if (!ended) return -1;
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<pid_t> NodeServer::children() const {
  std::vector<pid_t> pids;
  const std::string text = read_file("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    if (end == std::string::npos) break;
    pids.push_back(static_cast<pid_t>(std::atoi(text.substr(at, end - at).c_str())));
    at = end + 1;
  }
  return pids;
}

std::size_t NodeServer::open_descriptors() const {
  std::error_code ec;
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid_) + "/fd", ec);
  return ec ? 0 : static_cast<std::size_t>(std::distance(fds, std::filesystem::directory_iterator{}));
}

RawCaller::RawCaller(int port, const char* from, int receive_buffer) {
  const bool ipv6 = std::string_view(from).find(':') != std::string_view::npos;
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_storage local{}, server{};
  socklen_t length = 0;
  if (ipv6) {
    auto& l = reinterpret_cast<sockaddr_in6&>(local);
    auto& s = reinterpret_cast<sockaddr_in6&>(server);
    l.sin6_family = s.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, from, &l.sin6_addr);
    s.sin6_addr = l.sin6_addr;  // loopback only: ::1
    s.sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof l;
  } else {
    auto& l = reinterpret_cast<sockaddr_in&>(local);
    auto& s = reinterpret_cast<sockaddr_in&>(server);
    l.sin_family = s.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &l.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &s.sin_addr);
    s.sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof l;
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&server), length) != 0) {
    ADD_FAILURE() << "cannot connect from " << from << " to port " << port;
    closed_ = true;
  }
}

RawCaller::~RawCaller() { ::close(fd_); }

void RawCaller::send(std::string_view bytes) const {
  [[maybe_unused]] const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool RawCaller::pump(int ms) {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buffer[16384];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    closed_ = true;
    return false;
  }
  if (n > 0) feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  return true;
}

void RawCaller::feed(std::string_view bytes) {
  received_ += bytes.size();
  std::string data;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (telnet_state_) {
      case kData:
        if (b == kIac) {
          telnet_state_ = kAfterIac;
        } else {
          data += c;
        }
        break;
      case kAfterIac:
        if (b == kIac) {
          data += c;
          telnet_state_ = kData;
        } else if (b == kSb) {
          telnet_state_ = kSubneg;
        } else {
          telnet_state_ = b >= kWill && b <= kDont ? kOption : kData;
        }
        break;
      case kOption: telnet_state_ = kData; break;
      case kSubneg: telnet_state_ = b == kIac ? kSubnegIac : kSubneg; break;
      case kSubnegIac: telnet_state_ = b == kSe ? kData : kSubneg; break;
    }
  }
  screen_.feed(data);
}

std::string RawCaller::row(int row) const {
  std::string text;
  for (int col = 1; col <= term::kCols; ++col) text += static_cast<char>(screen_.grid().at(col, row).ch);
  return text;
}

std::string RawCaller::text() const {
  std::string text;
  for (int r = 1; r <= term::kRows; ++r) text += row(r) + "\n";
  return text;
}

bool RawCaller::shows(const std::string& text) const { return this->text().find(text) != std::string::npos; }

bool RawCaller::wait_for(const std::string& text, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!shows(text)) {
    if (std::chrono::steady_clock::now() > give_up || !pump(50)) return shows(text);
  }
  return true;
}

bool RawCaller::wait_closed(std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (pump(50)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
  }
  return true;
}

bool RawCaller::log_on(const std::string& name) {
  if (!wait_for("What is your name?")) return false;
  send(name + "\r");
  return wait_for("Select an option");
}

bool RawCaller::log_on(const std::string& name, const std::string& password) {
  if (!wait_for("What is your name?")) return false;
  send(name + "\r");
  if (!wait_for("Password:")) return false;
  send(password + "\r");
  return wait_for("Select an option");
}

}  // namespace e2e
