/*
 * Turns a Handover into lines of text and back, and carries that text across an exec in a memory
 * file. On the old side write_handover() stores what handover_text() makes; on the new side
 * take_handover() finds the file through the environment, reads it, has parse_handover() check the
 * form and then checks the descriptors themselves. A line is a key and its words, parted by
 * spaces, so handover_text() and the parse functions must agree on the order and number of words.
 * One malformed line rejects the whole handover.
 */
#include "host/pbhost/server/upgrade/handover.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>

#include "host/pbhost/metrics/board_counters.h"
#include "host/pbhost/server/board/node_table.h"
#include "host/pbhost/server/calls/caller_hosts.h"

namespace pbhost {

namespace {

// Far beyond what a board of 1000 nodes needs.
constexpr std::size_t kMaxHandoverBytes = 1 << 20;
constexpr std::string_view kHeading = "pbhost-handover";

// An empty field is written as "-", because words_of() drops empty words and the count would no
// longer match. A field that is itself "-" therefore comes back empty.
std::string_view text_or_dash(std::string_view text) { return text.empty() ? "-" : text; }
std::string from_dash(std::string_view text) { return text == "-" ? std::string() : std::string(text); }

// Runs of spaces count as one: "table  7" gives "table" and "7". The words are views into the
// line, so the text must outlive them.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

// The whole word must be the number: "12x", an empty word and a value too large for the type all
// fail. A value below least has already been stored when false is returned, so callers must drop
// the result on failure.
template <typename Number>
bool number(std::string_view word, Number& value, Number least) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() && value >= least;
}

bool descriptor(std::string_view word, int& fd) { return number(word, fd, 0); }

// Compares with transport_name(), the function that writes the word, so both directions use the
// same spelling. A new transport has to be added to this list to be read back.
std::optional<Transport> transport_of(std::string_view word) {
  for (Transport transport : {Transport::Telnet, Transport::Ssh, Transport::Web}) {
    if (transport_name(transport) == word) return transport;
  }
  return std::nullopt;
}

bool parse_socket(const std::vector<std::string_view>& w, Handover& handover) {
  HandedSocket socket;
  // The count is tested before w[2] is touched. A wrong count leaves transport empty, and the
  // condition below then stops before it indexes any word.
  const auto transport = w.size() == 5 ? transport_of(w[2]) : std::nullopt;
  if (!transport || !descriptor(w[1], socket.fd) || (w[3] != "0" && w[3] != "1")) return false;
  socket.transport = *transport;
  socket.plain = w[3] == "1";
  socket.where = from_dash(w[4]);
  handover.sockets.push_back(std::move(socket));
  return true;
}

bool parse_node(const std::vector<std::string_view>& w, Handover& handover) {
  HandedNode node;
  const auto transport = w.size() == 8 ? transport_of(w[3]) : std::nullopt;
  // The channel may be -1, for none. The pid must be at least 1, since 0 and negative numbers mean
  // process groups to kill(). The typed zero is needed because value and least must deduce the
  // same Number.
  if (!transport || !number(w[1], node.node, 1) || !number(w[2], node.pid, 1) || !number(w[4], node.channel, -1) ||
      !number(w[5], node.started_ns, std::int64_t{0})) {
    return false;
  }
  node.transport = *transport;
  node.host = from_dash(w[6]);
  node.peer = from_dash(w[7]);
  handover.nodes.push_back(std::move(node));
  return true;
}

bool parse_line(const std::vector<std::string_view>& w, Handover& handover) {
  // An empty line is skipped, while an unknown key ends in the nullptr below and is refused.
  if (w.empty()) return true;
  const std::string_view key = w[0];
  if (key == "socket") return parse_socket(w, handover);
  if (key == "node") return parse_node(w, handover);
  if (key == "control") {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (w.size() != 4 || !descriptor(w[1], handover.control_fd) || !number(w[2], device, 0ULL) ||
        !number(w[3], inode, 0ULL)) {
      return false;
    }
    handover.control_device = static_cast<dev_t>(device);
    handover.control_inode = static_cast<ino_t>(inode);
    return true;
  }
  // These keys share one form, the key and a descriptor, as in "table 7", so the key just picks
  // the field to fill.
  int* single = key == "status"     ? &handover.status_fd
                : key == "table"    ? &handover.table_fd
                : key == "hosts"    ? &handover.hosts_fd
                : key == "counters" ? &handover.counters_fd
                                    : nullptr;
  return single != nullptr && w.size() == 2 && descriptor(w[1], *single);
}

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

// Fields at -1 are left out, except that the sockets' descriptors are taken as they are. Sorting
// comes first because std::unique drops only neighbouring duplicates.
std::vector<int> Handover::descriptors() const {
  std::vector<int> fds;
  for (const auto& socket : sockets) fds.push_back(socket.fd);
  for (int fd : {control_fd, status_fd, table_fd, hosts_fd, counters_fd}) {
    if (fd >= 0) fds.push_back(fd);
  }
  for (const auto& node : nodes) {
    if (node.channel >= 0) fds.push_back(node.channel);
  }
  std::sort(fds.begin(), fds.end());
  fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
  return fds;
}

std::string handover_text(const Handover& h) {
  std::string text = std::string(kHeading) + " " + std::to_string(kHandoverVersion) + "\n";
  // The strings from std::to_string() in the calls below live until the call ends, long enough for
  // these views. The first word is told by its address, not its text, as words on a line may be
  // equal.
  const auto line = [&text](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (&word != words.begin()) text += ' ';
      text += word;
    }
    text += '\n';
  };
  for (const auto& s : h.sockets) {
    line({"socket", std::to_string(s.fd), transport_name(s.transport), s.plain ? "1" : "0", text_or_dash(s.where)});
  }
  if (h.control_fd >= 0) {
    line({"control", std::to_string(h.control_fd), std::to_string(static_cast<unsigned long long>(h.control_device)),
          std::to_string(static_cast<unsigned long long>(h.control_inode))});
  }
  if (h.status_fd >= 0) line({"status", std::to_string(h.status_fd)});
  if (h.table_fd >= 0) line({"table", std::to_string(h.table_fd)});
  if (h.hosts_fd >= 0) line({"hosts", std::to_string(h.hosts_fd)});
  if (h.counters_fd >= 0) line({"counters", std::to_string(h.counters_fd)});
  for (const auto& n : h.nodes) {
    line({"node", std::to_string(n.node), std::to_string(n.pid), transport_name(n.transport), std::to_string(n.channel),
          std::to_string(n.started_ns), text_or_dash(n.host), text_or_dash(n.peer)});
  }
  return text;
}

std::optional<Handover> parse_handover(std::string_view text, std::string& why) {
  // The newline is part of the comparison: without it, version 1 would also accept a text that
  // starts with version 10.
  const std::string heading = std::string(kHeading) + " " + std::to_string(kHandoverVersion) + "\n";
  if (!text.starts_with(heading)) {
    why = "the handover is not of version " + std::to_string(kHandoverVersion);
    return std::nullopt;
  }
  text.remove_prefix(heading.size());
  Handover handover;
  for (int number = 2; !text.empty(); ++number) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      why = "the handover ends in the middle of line " + std::to_string(number);
      return std::nullopt;
    }
    if (!parse_line(words_of(text.substr(0, end)), handover)) {
      why = "line " + std::to_string(number) + " of the handover is malformed";
      return std::nullopt;
    }
    text.remove_prefix(end + 1);
  }
  // The console, the status server and the nodes may be absent; these may not.
  if (handover.table_fd < 0 || handover.hosts_fd < 0 || handover.counters_fd < 0 || handover.sockets.empty()) {
    why = "the handover lacks the listening sockets or the shared memory";
    return std::nullopt;
  }
  std::set<int> nodes;
  for (const auto& node : handover.nodes) {
    if (!nodes.insert(node.node).second) {
      why = "the handover names node " + std::to_string(node.node) + " twice";
      return std::nullopt;
    }
  }
  return handover;
}

// The sizes make programs differ when a shared structure grows or shrinks, even at the same
// version. A change of layout that keeps the size shows only if kHandoverVersion is raised.
std::string handover_signature(int board_nodes) {
  return std::string(kHeading) + " " + std::to_string(kHandoverVersion) +
         " table=" + std::to_string(NodeTable::bytes_for(board_nodes)) +
         " hosts=" + std::to_string(CallerHosts::bytes_for(board_nodes)) +
         " counters=" + std::to_string(sizeof(metrics::CounterBlock));
}

int write_handover(const Handover& handover, std::string& why) {
  const std::string text = handover_text(handover);
  // No MFD_CLOEXEC: the descriptor has to stay open across the exec.
  const int fd = ::memfd_create("pbhost-handover", 0);
  if (fd < 0) {
    why = std::string("cannot make the handover: ") + std::strerror(errno);
    return -1;
  }
  std::size_t written = 0;
  // write() may take part of the text, so it goes on from where it stopped; a signal just repeats
  // the call.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::string("cannot write the handover: ") + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  // The file offset survives the exec with the descriptor, so without the rewind above the reader
  // would start at the end and find nothing.
  return fd;
}

std::optional<Handover> take_handover(std::string& why) {
  why.clear();
  const std::string variable(kHandoverVariable);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied before unsetenv(), after which the pointer from getenv() may no longer be valid.
  const std::string given = value;
  ::unsetenv(variable.c_str());
  int fd = -1;
  // Numbers 0 to 2 are refused, so standard input, output and error are not taken for the handover
  // and closed below. F_GETFD fails on a number that is not open.
  if (!descriptor(given, fd) || fd <= STDERR_FILENO || ::fcntl(fd, F_GETFD) < 0) {
    why = variable + "=" + given.substr(0, 16) + " names no open descriptor";
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    // Stops after the first block that passes the limit, so at most 4096 bytes beyond it are held.
    if (text.size() > kMaxHandoverBytes) break;
  }
  ::close(fd);
  if (text.size() > kMaxHandoverBytes) {
    why = "the handover is larger than " + std::to_string(kMaxHandoverBytes) + " bytes";
    return std::nullopt;
  }
  auto handover = parse_handover(text, why);
  if (!handover) return std::nullopt;
  // The text may be well formed and still name a closed descriptor, so each is tried before it is
  // used.
  for (int handed : handover->descriptors()) {
    if (handed <= STDERR_FILENO || ::fcntl(handed, F_GETFD) < 0) {
      why = "descriptor " + std::to_string(handed) + " of the handover is not open";
      return std::nullopt;
    }
    set_close_on_exec(handed);
  }
  return handover;
}

}  // namespace pbhost
