/*
 * Delivers the sysop's texts through the node messenger and holds back those a node cannot take
 * yet. send() queues a text for each call and flushes that node at once; what has to wait stays in
 * waiting_, and on_tick() tries it again while timeout_ms() keeps asking for ticks. Both paths
 * first check a call's node and session against the node table, so a new caller on the same node
 * gets nothing meant for the one before.
 */
#include "host/pbhost/server/control/sysop_mail.h"

#include <algorithm>

#include "host/pbhost/node/node_messenger.h"

namespace pbhost {

std::vector<CallOnNode> SysopMail::callers() const {
  std::vector<CallOnNode> calls;
  for (const auto& entry : table_.busy()) {
    if (entry.state == NodeState::Online) calls.emplace_back(entry.node, entry.session);
  }
  return calls;
}

bool SysopMail::still_on(const CallOnNode& call) const {
  const NodeEntry entry = table_.entry(call.first);
  return entry.state == NodeState::Online && entry.session == call.second;
}

std::vector<std::string> SysopMail::send(const std::string& cp437_text, const std::vector<CallOnNode>& calls) {
  std::vector<std::string> said;
  for (const auto& call : calls) {
    if (!still_on(call)) continue;
    const int node = call.first;
    Waiting& waiting = waiting_[node];
    if (waiting.session != call.second) waiting = Waiting{call.second, {}};  // an earlier caller's go with them
    if (waiting.texts.size() >= kMaxWaiting) {
      said.push_back("Node " + std::to_string(node) + " has " + std::to_string(kMaxWaiting) +
                     " of your messages waiting: this one is not sent.");
      continue;
    }
    // Joins the back of the queue, so older texts go first and the line for the sysop may be about
    // one of those.
    waiting.texts.push_back(cp437_text);
    said.push_back(flush(node));
  }
  // Moves the timer only once it has run out; otherwise a run of sends could keep putting off the
  // retry of older messages.
  if (!waiting_.empty() && next_try_ <= Clock::now()) next_try_ = Clock::now() + retry_;
  return said;
}

std::string SysopMail::flush(int node) {
  Waiting& waiting = waiting_[node];
  std::string last;
  while (!waiting.texts.empty()) {
    // A sender of its own: no node's message to it is in the way, and the
    // caller is not told it came from a node.
    const NodeMessenger messenger(
        MessengerSettings{glidran::kSysopSender, options_.nodes, "Sysop", options_.event_dir, {}, {}, &table_},
        drives_);
    const Reply reply = messenger.send_message(node, waiting.texts.front());
    if (reply.waiting) {
      const std::size_t count = waiting.texts.size();
      last = "Message for node " + std::to_string(node) + " waits until the caller has read the last (" +
             std::to_string(count) + " waiting).";
      break;
    }
    // Only a waiting reply keeps a text; after any other reply it is dropped, so the loop ends.
    waiting.texts.pop_front();
    last = reply.sysop.empty() ? reply.caller : reply.caller + " (" + reply.sysop + ")";
  }
  // An empty waiting_ is what stops the ticks, so a finished node may not stay in the map. The
  // reference waiting is dead from here on.
  if (waiting.texts.empty()) waiting_.erase(node);
  return last;
}

int SysopMail::timeout_ms() const {
  if (waiting_.empty()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_try_ - Clock::now()).count();
  // An overdue try gives a negative count, and -1 would read as nothing waiting; 0 asks for a tick
  // at once.
  return static_cast<int>(std::max<long long>(left, 0));
}

void SysopMail::on_tick() {
  if (waiting_.empty() || Clock::now() < next_try_) return;
  next_try_ = Clock::now() + retry_;
  // The numbers are copied first because flush() and the erase below change waiting_.
  std::vector<int> nodes;
  for (const auto& [node, waiting] : waiting_) nodes.push_back(node);
  for (const int node : nodes) {
    if (!still_on({node, waiting_[node].session})) {
      waiting_.erase(node);
      continue;
    }
    flush(node);
  }
}

}  // namespace pbhost
