/*
 * Carries one question and one answer between a node process and the listener as fixed-size
 * records over a socket pair. The node sends its ask and waits in poll(); the listener reads it
 * without blocking and replies, passing the node's lock as a descriptor beside the record. A
 * record of the wrong size is refused at either end.
 */
#include "host/pbhost/server/admission/claim_line.h"
#include "net/passed_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>

namespace pbhost {

namespace {

// Both ends are this program: plain records, every text bounded and ended.
constexpr std::size_t kTextBytes = 128;

struct AskRecord {
  std::int32_t shown;
  char group[kTextBytes];
  char peer[kTextBytes];
  char transport[16];
};

struct AnswerRecord {
  std::int32_t node;
  char text[256];
};

// Longer text is cut to leave room for the ending zero: a 200-byte peer keeps its first 127 bytes.
template <std::size_t N>
void put(char (&to)[N], std::string_view text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// The read stops at N even if no zero byte is found.
template <std::size_t N>
std::string taken(const char (&from)[N]) {
  return std::string(from, ::strnlen(from, N));
}

}  // namespace

std::optional<ClaimLine> make_claim_line() {
  int ends[2];
  // SOCK_SEQPACKET keeps record boundaries, so one receive never mixes two records.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  ClaimLine line{ends[0], ends[1]};
  const int flags = ::fcntl(line.listener_end, F_GETFL);
  ::fcntl(line.listener_end, F_SETFL, flags | O_NONBLOCK);
  return line;
}

std::optional<ClaimAnswer> ask_for_node(int fd, const LogOnAsk& ask, std::chrono::milliseconds wait) {
  AskRecord record{};
  record.shown = ask.shown;
  put(record.group, ask.group);
  put(record.peer, ask.peer);
  put(record.transport, ask.transport);
  // With MSG_NOSIGNAL a listener that is gone gives an error here instead of a SIGPIPE that would
  // end the node.
  if (::send(fd, &record, sizeof record, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof record)) return std::nullopt;
  pollfd ready{fd, POLLIN, 0};
  // A timeout (0) and an error (-1) both count as no answer.
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  AnswerRecord answer{};
  const ReceivedWithFd got = receive_with_fd(fd, &answer, sizeof answer);
  if (got.size != static_cast<ssize_t>(sizeof answer)) {
    // A descriptor that came with a bad record is closed, or this process would go on holding a
    // lock nobody knows of.
    if (got.fd >= 0) ::close(got.fd);
    return std::nullopt;
  }
  return ClaimAnswer{answer.node, taken(answer.text), got.fd};
}

std::optional<LogOnAsk> read_node_ask(int fd) {
  AskRecord record{};
  if (::recv(fd, &record, sizeof record, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof record)) return std::nullopt;
  return LogOnAsk{record.shown, taken(record.group), taken(record.peer), taken(record.transport)};
}

void answer_node_ask(int fd, const ClaimAnswer& answer) {
  AnswerRecord record{};
  record.node = answer.node;
  put(record.text, answer.text);
  [[maybe_unused]] const ssize_t n = send_with_fd(fd, &record, sizeof record, answer.lock_fd);
}

}  // namespace pbhost
