#include "host/pbhost/server/control/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/accounts/console_users.h"
#include "host/pbhost/server/control/control_protocol.h"
#include "host/pbhost/server/control/control_socket.h"
#include "host/pbhost/server/control/printable_text.h"
#include "host/pbhost/server/control/server_trust.h"
#include "host/pbhost/server/control/spy_feed.h"
#include "host/pbhost/server/control/spy_view.h"
#include "term/tty.h"

namespace pbhost {

namespace {

// The server answers at once; a node picks up a spy order within a moment.
constexpr int kAnswerWaitMs = 10'000;
constexpr std::size_t kMaxStatusLine = 64;
constexpr std::size_t kMaxAnswerBytes = 4 << 20;

int complain(const std::string& message, int status = 1) {
  report_problem("console", message);
  return status;
}

// Reads into got until it holds a line feed, or until the connection ends
// or keeps quiet too long.
bool read_status_line(int fd, std::string& got) {
  while (got.find('\n') == std::string::npos && got.size() <= kMaxStatusLine) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kAnswerWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got.find('\n') != std::string::npos;
}

// The charset of the node's screen when status is a spy's greeting.
std::optional<term::Charset> spy_charset(const std::string& status) {
  for (const auto charset : {term::Charset::Cp437, term::Charset::Utf8}) {
    if (status + "\n" == spy_greeting(charset)) return charset;
  }
  return std::nullopt;
}

// The rest of an ordinary answer, to out, as printable text only; an answer
// is at most the status of every node, far below the bound.
void copy_rest(int fd, std::string text, FILE* out) {
  while (text.size() < kMaxAnswerBytes) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kAnswerWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string shown = printable_text(text.substr(0, kMaxAnswerBytes));
  std::fwrite(shown.data(), 1, shown.size(), out);
}

// One request, and its answer to standard output (or the spy's view).
int send_words(const std::string& socket_path, const std::vector<std::string>& words) {
  const std::string request = encode_control_request(words);
  if (request.size() > kMaxControlRequestBytes) return complain("the command is too long", 2);
  if (words[0] == "spy" && !(term::is_tty(STDIN_FILENO) && term::is_tty(STDOUT_FILENO))) {
    return complain("spy needs a terminal (it shows the node's screen there until a key is pressed)", 2);
  }
  std::string error;
  const int fd = connect_control_socket(socket_path, error);
  if (fd < 0) return complain(error);
  if (const ServerCheck check = check_connected_server(fd, socket_path); !check.trusted) {
    ::close(fd);
    return complain(check.why);
  }
  if (!term::write_all(fd, request) || ::shutdown(fd, SHUT_WR) != 0) {
    ::close(fd);
    return complain("cannot send the command to " + socket_path);
  }
  std::string got;
  if (!read_status_line(fd, got)) {
    ::close(fd);
    return complain("no answer came from the node server");
  }
  const auto end = got.find('\n');
  const std::string status = got.substr(0, end);
  const std::string rest = got.substr(end + 1);
  int result = 0;
  if (status == "ok") {
    copy_rest(fd, rest, stdout);
  } else if (status == "error") {
    std::fputs("pbhost: ", stderr);
    copy_rest(fd, rest, stderr);
    result = 1;
  } else if (const auto charset = spy_charset(status)) {
    result = watch_node(fd, *charset, rest, words.size() > 1 ? words[1] : "");
  } else {
    result = complain("the node server's answer makes no sense: " + printable_text(status));
  }
  ::close(fd);
  return result;
}

}  // namespace

int run_control_command(const std::string& socket_path, const std::vector<std::string>& typed) {
  if (typed.empty())
    return complain("--control needs a command: who, status, broadcast, hangup, spy, shutdown or users", 2);
  std::string why;
  const auto words = typed[0] == "users" ? console_users_request(typed, why) : typed;
  if (!words) return complain(why, 2);
  return send_words(socket_path, *words);
}

}  // namespace pbhost
