/*
 * Keeps a node process's title in step with its call and connects the caller's line to the
 * listener's orders. The constructor sets a first title, watch wraps the line, and took_node and
 * logged_on fill in node and name as log-on proceeds. At the end session_end asks the wrapped line
 * whether the sysop hung up. The ConsoleNode and the line point at each other, so both must live
 * while either is in use.
 */
#include "host/pbhost/server/control/console_node.h"

#include <ctime>

#include "common/process_title.h"
#include "host/pbhost/log/sysop_log.h"
#include "term/cp437.h"

namespace pbhost {

namespace {

// Printable UTF-8 only: a name is the caller's to choose, the sysop's ps is not.
std::string printable_utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += byte < 0x20 || byte == 0x7F ? "?" : std::string(term::cp437_to_utf8(byte));
  }
  return out;
}

}  // namespace

std::string node_title(int node, std::string_view user, std::string_view transport, std::string_view peer,
                       TitleShows shows) {
  // Returns before user and peer are looked at, so neither can reach the title in this mode.
  if (shows == TitleShows::NodeOnly) {
    const std::string on = node > 0 ? "node " + std::to_string(node) : "logging on";
    return "pbhost: " + on + " (" + std::string(transport) + ")";
  }
  const auto port = peer.rfind(':');
  const std::string_view host = port == std::string_view::npos || peer.back() == ']' ? peer : peer.substr(0, port);
  const std::string who = user.empty() ? "logging on" : printable_utf8(user);
  const std::string on = node > 0 ? "node " + std::to_string(node) + " " : "";
  return "pbhost: " + on + who + " (" + std::string(transport) + " " + std::string(host) + ")";
}

ConsoleNode::ConsoleNode(const ServerSettings& options, NodeTable& table, ConsoleCall call)
    : options_(options), table_(table), call_(std::move(call)) {
  set_title({});
}

std::unique_ptr<Connection> ConsoleNode::watch(std::unique_ptr<Connection> caller) {
  // Read before caller is moved from on the next line.
  const term::Charset charset = options_.charset.value_or(caller->terminal_traits().charset);
  auto watched = std::make_unique<WatchedConnection>(
      std::move(caller), WatchedNode{call_.node, call_.peer, call_.channel_fd, charset, [this] {
                                       // Reads call_.node at each key press, so keys count in the
                                       // table as soon as took_node has set a node; before that
                                       // there is no entry to update.
                                       if (call_.node > 0) table_.key_pressed(call_.node, std::time(nullptr));
                                     }});
  // The descriptor now belongs to the wrapped line, so no copy is kept here.
  call_.channel_fd = -1;
  watched_ = watched.get();
  return watched;
}

void ConsoleNode::took_node(int node) {
  call_.node = node;
  if (watched_) watched_->set_node(node);
  // Sets the title without a name, so logged_on has to come after this for the name to show.
  set_title({});
}

void ConsoleNode::logged_on(std::string_view user) {
  user_ = user;
  set_title(user);
}

void ConsoleNode::hang_up_sent(int other) const {
  const std::string by = user_ + " on node " + std::to_string(call_.node);
  write_log({.event = "hangup", .node = other, .by = by});
}

SessionEnd ConsoleNode::session_end(SessionEnd end) const {
  // A hang-up by the sysop outranks whatever end the session itself reports.
  return watched_ && watched_->hung_up_by_sysop() ? SessionEnd::HangUpRequest : end;
}

void ConsoleNode::set_title(std::string_view user) const {
  glidran::set_process_title(node_title(call_.node, user, call_.transport, call_.peer,
                                        options_.title_callers ? TitleShows::Caller : TitleShows::NodeOnly));
}

}  // namespace pbhost
