/*
 * Turns a node's entry into a small text file and back. Writing goes through format_node_status
 * into a temporary file, which is then renamed over the node's own name, so a reader meets either
 * the old status or the new one. Reading goes from the open through a size check to
 * parse_node_status, and takes the file's modification time as refreshed, by which staleness is
 * judged. Texts read are cut to length and rid of control bytes, and one bad value under a known
 * key refuses the whole file. Files are reached relative to a descriptor of the folder opened for
 * that call.
 */
#include "host/pbhost/server/board/node_status_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "dos/regular_file.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/server/board/shared_folder.h"
#include "term/tty.h"

namespace pbhost {

namespace {

// Reader and writer must agree on this text: a file that does not begin with it is refused whole.
constexpr std::string_view kHeader = "glidran node status 1";
constexpr std::string_view kNamePrefix = "node";
// A status is a few hundred bytes; what goes past this is not one.
constexpr std::size_t kMaxStatusBytes = 2048;
constexpr mode_t kStatusFileMode = 0660;
// The leading 2 is the set-group-ID bit: on Linux, files made in the folder take the folder's
// group, whichever user's process writes them.
constexpr mode_t kStatusFolderMode = 02770;
// Sets apart the temporary names of one process. It is a plain counter, so writes within a process
// have to come one at a time.
unsigned g_temp_counter = 0;

// These words are the file format and are matched exactly on reading; with one changed, listeners
// that know only the old word would refuse the file.
constexpr std::array kStates{
    std::pair{NodeState::Free, std::string_view("free")},
    std::pair{NodeState::LoggingOn, std::string_view("logging-on")},
    std::pair{NodeState::Online, std::string_view("online")},
    std::pair{NodeState::LoggingOff, std::string_view("logging-off")},
};

// One line per value: a line end or control byte in a name would end it early.
std::string clean(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // A user "Al\nstate=free" becomes "Al.state=free" and stays one value. The cast matters where
    // char is signed: bytes from 0x80 up would be negative there, so below 0x20, and be replaced
    // too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '.';
  }
  return out;
}

// The whole text must be the number: an empty text, "12x", " 12" and a value too large for Int all
// fail.
template <typename Int>
bool number(std::string_view text, Int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string node_status_folder(const std::string& event_dir) {
  std::string folder = event_dir;
  // The ending slash is part of the result because file names are appended to the folder as they
  // are: "/a/events" and "/a/events/" both give "/a/events/nodes/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "nodes/";
}

std::string node_status_name(int node) { return std::string(kNamePrefix) + std::to_string(node); }

std::optional<int> node_of_status_name(std::string_view name) {
  if (name.substr(0, kNamePrefix.size()) != kNamePrefix) return std::nullopt;
  name.remove_prefix(kNamePrefix.size());
  int node = 0;
  // Accepts only what node_status_name writes, so that a node has one name: "node12" gives 12,
  // while "node07", "node0" and "node12~ended-x-5" give none. That also keeps claimed files out of
  // a scan.
  if (name.empty() || name.front() == '0' || name.size() > 5 || !number(name, node) || node < 1) return std::nullopt;
  return node;
}

std::string format_node_status(const NodeStatus& status) {
  const NodeEntry& e = status.entry;
  std::string state;
  for (const auto& [s, word] : kStates) {
    if (s == e.state) state = word;
  }
  std::string text(kHeader);
  const auto line = [&](std::string_view key, const std::string& value) {
    text += '\n';
    text += key;
    text += '=';
    text += clean(value);
  };
  line("node", std::to_string(e.node));
  line("state", state);
  line("user", e.user);
  line("since", std::to_string(e.since));
  line("session", std::to_string(e.session));
  line("transport", e.transport);
  line("address", e.address);
  line("terminal", e.terminal);
  line("charset", e.charset);
  line("last-key", std::to_string(e.last_key));
  line("pid", std::to_string(e.pid));
  line("machine", e.machine);
  line("range", std::to_string(status.range_first) + "-" + std::to_string(status.range_last));
  line("listener", std::to_string(status.listener));
  text += '\n';
  return text;
}

std::optional<NodeStatus> parse_node_status(std::string_view text, int node) {
  // After the header is cut off the text begins with its line end, so the first line of the loop
  // is empty and skipped for want of a '='.
  if (text.size() > kMaxStatusBytes || text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  text.remove_prefix(kHeader.size());
  NodeStatus status;
  NodeEntry& e = status.entry;
  bool has_node = false, has_state = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    // Stays true for a key not known here, so a file with additional lines still parses.
    bool ok = true;
    if (key == "node") {
      // The number inside must match the one asked for, so a file copied to another node's name is
      // refused.
      ok = number(value, e.node) && e.node == node;
      has_node = ok;
    } else if (key == "state") {
      ok = false;
      for (const auto& [s, word] : kStates) {
        if (word == value) e.state = s, ok = true;
      }
      has_state = ok;
    } else if (key == "user") {
      // The lengths here and below are those of the fields in NodeTable::Slot less the closing
      // zero byte (7 of 8, 47 of 48, 63 of 64), so mirror has nothing left to cut.
      e.user = clean(value.substr(0, kMaxLogonNameLength));
    } else if (key == "since") {
      ok = number(value, e.since);
    } else if (key == "session") {
      ok = number(value, e.session);
    } else if (key == "transport") {
      e.transport = clean(value.substr(0, 7));
    } else if (key == "address") {
      e.address = clean(value.substr(0, 63));
    } else if (key == "terminal") {
      e.terminal = clean(value.substr(0, 47));
    } else if (key == "charset") {
      e.charset = clean(value.substr(0, 7));
    } else if (key == "last-key") {
      ok = number(value, e.last_key);
    } else if (key == "pid") {
      ok = number(value, e.pid);
    } else if (key == "machine") {
      e.machine = clean(value.substr(0, 63));
    } else if (key == "range") {
      // "1-8" gives 1 and 8. The first dash splits the value, so "-1-8" leaves an empty first
      // number and is refused.
      const auto dash = value.find('-');
      ok = dash != std::string_view::npos && number(value.substr(0, dash), status.range_first) &&
           number(value.substr(dash + 1), status.range_last);
    } else if (key == "listener") {
      ok = number(value, status.listener);
    }
    if (!ok) return std::nullopt;
  }
  // The other values may be missing and keep their defaults. The machine may not: check_range and
  // ended_here tell own files from others' by it.
  if (!has_node || !has_state || e.machine.empty()) return std::nullopt;
  return status;
}

std::string make_node_status_folder(const std::string& folder) {
  const FolderMade made = make_folder(folder, kStatusFolderMode);
  if (made.error != 0) return "cannot make the node status folder " + folder + ": " + std::strerror(made.error);
  // Others may write the event folder: a link there would have our files written elsewhere.
  const dos::Descriptor opened(dos::open_folder(folder));
  // Only a folder made just now has its mode set; one that was already there keeps its own.
  if (opened.get() >= 0) {
    // The umask took bits from mkdir's mode: the board's group writes here, and its files stay the group's.
    if (made.made && ::fchmod(opened.get(), kStatusFolderMode) != 0) {
      return "cannot set the mode of the node status folder " + folder + ": " + std::strerror(errno);
    }
    return {};
  }
  if (errno == ELOOP || errno == ENOTDIR) {
    return "the node status folder " + folder + " is not a folder (a symbolic link is not followed)";
  }
  return "cannot open the node status folder " + folder + ": " + std::strerror(errno);
}

std::string NodeStatusWriter::write(const NodeEntry& entry) const {
  NodeStatus status;
  status.entry = entry;
  // The table leaves the machine of an own node empty, and parse_node_status refuses a file
  // without one, so the writer's name goes in here.
  status.entry.machine = machine;
  status.range_first = first;
  status.range_last = last;
  status.listener = listener;
  const std::string name = node_status_name(entry.node);
  // Named for the machine too: listeners in containers on two machines may well have one pid.
  const std::string temp_name =
      ".status-" + machine + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_counter++);
  const std::string temp = folder + temp_name;
  const dos::Descriptor dir(dos::open_folder(folder));
  const int fd = dir.get() < 0 ? -1
                               : dos::open_regular_file_at(dir.get(), temp_name, O_WRONLY | O_CREAT | O_TRUNC,
                                                           dos::LastLink::Refuse, kStatusFileMode);
  if (fd < 0) return "cannot write in " + folder + ": " + std::strerror(errno);
  if (umask_takes_from(kStatusFileMode)) ::fchmod(fd, kStatusFileMode);
  // Closed before the rename: a network filesystem sends the bytes at close.
  const bool written = term::write_all(fd, format_node_status(status));
  const int write_error = errno;
  // close stands first so that fd is closed even after a failed write. The error reported is the
  // write's if that failed, otherwise the close's, which is why errno was kept beforehand.
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : write_error;
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return "cannot write " + temp + ": " + std::strerror(error);
  }
  if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return "cannot rename " + temp + " to " + folder + name + ": " + std::strerror(error);
  }
  return {};
}

bool NodeStatusWriter::refresh(int node) const {
  const dos::Descriptor dir(dos::open_folder(folder));
  if (dir.get() < 0) return false;  // the write anew says what is wrong
  // A null time means now. Only ENOENT counts as gone: after any other error the board must not
  // take the file for claimed and announce its caller as back.
  return ::utimensat(dir.get(), node_status_name(node).c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// A failure is passed over: a file left behind is no longer touched and goes stale after 90 s.
void NodeStatusWriter::remove(int node) const {
  const dos::Descriptor dir(dos::open_folder(folder));
  if (dir.get() >= 0) ::unlinkat(dir.get(), node_status_name(node).c_str(), 0);
}

std::optional<NodeStatus> read_node_status(const std::string& folder, int node, std::string* why) {
  return read_node_status_file(folder, node_status_name(node), node, why);
}

std::optional<NodeStatus> read_node_status_file(const std::string& folder, const std::string& name, int node,
                                                std::string* why) {
  const auto refuse = [&](const std::string& fault) -> std::optional<NodeStatus> {
    if (why) *why = "the node status file " + folder + name + " " + fault + ": its node counts as free";
    return std::nullopt;
  };
  // Reads errno when called, so it must follow the failing call directly.
  const auto unreadable = [&] { return refuse("cannot be read: " + std::string(std::strerror(errno))); };
  const dos::Descriptor dir(dos::open_folder(folder));
  if (dir.get() < 0) return std::nullopt;  // the folder's own fault is told by the writes in it
  const dos::Descriptor fd(dos::open_regular_file_at(dir.get(), name, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    const char* refusal = dos::refusal_text(errno);
    return refusal ? refuse(refusal) : unreadable();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable();
  // One byte more than allowed is asked for: 2049 bytes read show a file that is too long, where a
  // read stopped at 2048 could pass a cut-off file as whole.
  const auto text = dos::read_up_to(fd.get(), kMaxStatusBytes + 1);
  if (!text) return unreadable();
  if (text->size() > kMaxStatusBytes) return refuse("is longer than " + std::to_string(kMaxStatusBytes) + " bytes");
  auto status = parse_node_status(*text, node);
  if (!status) return refuse("is no status of node " + std::to_string(node));
  // A rename leaves the modification time alone, so claim_ended can still compare it after taking
  // the file.
  status->refreshed = st.st_mtim.tv_sec;
  return status;
}

}  // namespace pbhost
