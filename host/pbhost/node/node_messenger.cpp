/*
 * Passes messages, log-on and log-off notices and hang-up requests between nodes as files in
 * folders they share. Messages and notices go through deliver_event, which, given a roster, looks
 * up the session on the target node before and after the file is published and takes the file back
 * when the session has changed. announce first clears this node's older unread notices, then
 * publishes one draft under a name for each target. Hang-up requests bypass the event folder and
 * land in the target's host directory.
 */
#include "host/pbhost/node/node_messenger.h"

#include <unistd.h>

#include <algorithm>

#include "dos/regular_file.h"
#include "host/pbhost/metrics/board_counters.h"

namespace pbhost {

namespace {

std::string node_text(int node) { return "node " + std::to_string(node); }

const char* notice_word(EventKind kind) { return kind == EventKind::LogOn ? "log-on" : "log-off"; }

}  // namespace

// An unmapped drive becomes an empty string, which the senders test for before they touch a file.
std::string NodeMessenger::event_dir() const { return dos::resolve_path(settings_.event_dir, drives_).value_or(""); }

bool NodeMessenger::folder_lost() const {
  if (!settings_.roster) return false;
  const std::string dir = event_dir();
  return !dir.empty() && dos::Descriptor(dos::open_folder(dir)).get() < 0;
}

std::string NodeMessenger::unreachable() const {
  return "the event directory " + settings_.event_dir + " cannot be reached: map its drive with --drive";
}

std::pair<NodeMessenger::Sent, std::string> NodeMessenger::deliver_event(EventKind kind, int to_node,
                                                                         const EventDraft& draft,
                                                                         const std::string& dir,
                                                                         dos::FolderListings* listings) const {
  // Without a roster, session stays empty and both presence checks are skipped: the file is
  // published whether or not somebody is there.
  const auto session = settings_.roster ? settings_.roster->session_on(to_node) : std::nullopt;
  if (settings_.roster && !session) return {Sent::Nobody, {}};
  const std::string name = event_file_name(kind, settings_.node, to_node);
  const auto result = draft.publish(name, listings);
  // NameTaken counts as failed too, and a file taken back below has already counted as delivered.
  metrics::count(result.status == Delivery::Delivered ? metrics::Count::EventsDelivered : metrics::Count::EventsFailed);
  // The caller there left meanwhile, and the server may have cleared that
  // node's events already: the next caller must not get this one.
  if (result.status == Delivery::Delivered && session && settings_.roster->session_on(to_node) != session) {
    // Session 7 before the publish and 8, or nobody, after it: the file was meant for 7.
    remove_delivered(dir, name, listings);
    return {Sent::Nobody, {}};
  }
  switch (result.status) {
    case Delivery::Delivered: return {Sent::Done, {}};
    case Delivery::NameTaken: return {Sent::Waiting, {}};
    case Delivery::Failed: break;
  }
  return {Sent::Failed, result.detail};
}

void NodeMessenger::withdraw_older_notices(EventKind kind, int to_node, const std::string& dir,
                                           dos::FolderListings& listings) const {
  for (const EventKind older : {EventKind::LogOn, EventKind::LogOff}) {
    if (kind == EventKind::LogOff && older == EventKind::LogOn) continue;  // read first: still in order
    const auto spelt = listings.match(dir, event_file_name(older, settings_.node, to_node));
    if (spelt) ::unlink((dir + *spelt).c_str());
  }
}

Reply NodeMessenger::send_message(int to_node, std::string_view text) const {
  const std::string dir = event_dir();
  const std::string failed = "Your message could not be sent.";
  if (dir.empty()) return {failed, "message to " + node_text(to_node) + " not sent: " + unreachable()};
  // Without a user name the message is signed for the node, as in "Sysop of node 3".
  const std::string from = settings_.user.empty() ? "Sysop of " + node_text(settings_.node) : settings_.user;
  const auto [sent, why] = deliver_event(EventKind::Message, to_node, EventDraft(dir, message_record(from, text)), dir);
  switch (sent) {
    case Sent::Done: return {"Message sent to " + node_text(to_node) + ".", {}};
    case Sent::Nobody: return {"Nobody is on " + node_text(to_node) + " now.", {}};
    case Sent::Waiting:
      return {"Node " + std::to_string(to_node) + " has not yet read the last message from this node: try again later.",
              {},
              true};
    case Sent::Failed: break;
  }
  return {failed, "message to " + node_text(to_node) + " not sent: " + why};
}

Reply NodeMessenger::request_hang_up(int node) const {
  std::string dir;
  // The order of the tests matters: a caller may hang up their own node whatever their rights, and
  // one without the right to hang up others is told so before learning whether anybody is on that
  // node.
  if (node == settings_.node) {
    dir = settings_.host_dir;
  } else if (!settings_.may_hang_up_others) {
    return {"Only the sysop may hang up another node.", {}};
  } else if (!may_have_caller(node)) {
    return {"Nobody is on " + node_text(node) + " now.", {}};
  } else if (const auto peer = settings_.peers.find(node); peer != settings_.peers.end()) {
    dir = peer->second;
  } else {
    return {"Your hang-up request could not be sent.", "the host directory of " + node_text(node) +
                                                           " is not known: give it with --peer " +
                                                           std::to_string(node) + "=DIR"};
  }
  // The request is an empty file: its name in the node's host directory says it all.
  const auto result = deliver_file(dir, kHangupFileName, "");
  switch (result.status) {
    case Delivery::Delivered:
      if (settings_.hang_up_sent) settings_.hang_up_sent(node);
      return {"Asked " + node_text(node) + " to hang up.", {}};
    case Delivery::NameTaken: return {"Node " + std::to_string(node) + " already has a hang-up request waiting.", {}};
    case Delivery::Failed: break;
  }
  return {"Your hang-up request could not be sent.",
          "no hang-up request for " + node_text(node) + ": " + result.detail};
}

std::vector<std::string> NodeMessenger::announce(EventKind kind, dos::FolderListings* listings) const {
  // With 8 nodes and announced_nodes_ 4, nodes 1 to 4 are told; with announced_nodes_ 20 the limit
  // stays at 8.
  const int last = std::min(settings_.node_count, announced_nodes_.value_or(settings_.node_count));
  std::vector<int> others;
  for (int node = 1; node <= last; ++node) {
    if (node != settings_.node && may_have_caller(node)) others.push_back(node);
  }
  // Tested before the event folder, so a caller without a name, or with nobody to tell, causes no
  // complaint about an unmapped drive.
  if (settings_.user.empty() || others.empty()) return {};
  std::string dir = event_dir();
  if (dir.empty()) return {std::string(notice_word(kind)) + " notices not sent: " + unreachable()};
  // withdraw_older_notices joins dir and a file name without a separator.
  if (dir.back() != '/') dir += '/';
  dos::FolderListings own_listings;
  dos::FolderListings& listed = listings ? *listings : own_listings;
  // The record is built from the sender's name alone, so one draft serves every recipient; the
  // target node shows in the file name.
  const EventDraft draft(dir, user_record(settings_.user), settings_.draft_dir);
  std::vector<std::string> problems;
  for (int node : others) {
    // Must come before deliver_event: an unread notice of the same kind still holds the name, and
    // the new one would end as Waiting.
    withdraw_older_notices(kind, node, dir, listed);
    const auto [sent, why] = deliver_event(kind, node, draft, dir, &listed);
    // Sent::Nobody is not reported: the caller there has left since others was filled.
    if (sent == Sent::Waiting) {
      problems.push_back(node_text(node) + " has not yet read our last " + notice_word(kind) +
                         " notice: this one was not sent");
    } else if (sent == Sent::Failed) {
      problems.push_back(std::string(notice_word(kind)) + " notice to " + node_text(node) + " not sent: " + why);
    }
  }
  // The folder holds every node's notices for every other: kept for the
  // whole call, each node's copy would grow with the square of the callers.
  listed.forget();
  return problems;
}

}  // namespace pbhost
