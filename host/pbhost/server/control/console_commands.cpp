/*
 * Carries out the sysop's typed commands for the listener. Console::run picks the command by its
 * first word, and the handlers answer from the node table, send orders down a node's channel or
 * queue messages through mail_. Work that takes time is left as state: the shutdown deadline, who
 * was told of it and the seconds last announced, which on_tick moves along. The event loop must
 * therefore wait no longer than timeout_ms and then call on_tick. Text from the sysop is turned
 * into CP437 before it goes to a node, and names from the table are turned back into UTF-8 for
 * display.
 */
#include "host/pbhost/server/control/console_commands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "common/utf8_decoder.h"
#include "host/pbhost/node/event_files.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/server/accounts/console_users.h"
#include "host/pbhost/server/control/node_channel.h"
#include "term/cp437.h"

namespace pbhost {

namespace {

// The callers are told again when the countdown passes each of these.
constexpr int kCountdownNotices[] = {300, 60, 30, 10};
constexpr std::size_t kMaxReasonLength = 60;

ControlAnswer refused(std::string text) { return {false, std::move(text) + "\n"}; }

// Words are put back together with single spaces. A first past the end gives an empty text, which
// is how a hangup without a reason gets through.
std::string joined(const std::vector<std::string>& words, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < words.size(); ++i) text += (i > first ? " " : "") + words[i];
  return text;
}

// One UTF-8 character decoded from the front of text; nullopt when it is not UTF-8.
std::optional<char32_t> take_utf8(std::string_view& text) {
  glidran::Utf8Decoder decoder;
  while (!text.empty()) {
    const auto step = decoder.feed(static_cast<unsigned char>(text.front()));
    if (step == glidran::Utf8Decoder::Step::Invalid || step == glidran::Utf8Decoder::Step::Broken) break;
    text.remove_prefix(1);
    if (step == glidran::Utf8Decoder::Step::Char) return decoder.code_point();
  }
  // Reached on a bad byte, and also when text ends in the middle of a character.
  return std::nullopt;
}

std::string clock_text(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%SZ", &utc);
  return text;
}

// Hours are not split off: 125 seconds give 2:05, and 3725 give 62:05.
std::string minutes_text(std::time_t seconds) {
  // A time stamped just after now was taken would otherwise show as negative.
  if (seconds < 0) seconds = 0;
  char text[24];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += term::cp437_to_utf8(static_cast<std::uint8_t>(c));
  return out;
}

// Padded to width characters as the sysop's UTF-8 terminal shows them.
std::string column(std::string text, std::size_t width) {
  // Bytes of the form 10xxxxxx only continue a character, so they are left out of the count: an é
  // is two bytes but one column. Text wider than the column is not cut and pushes the rest of its
  // row to the right.
  const auto shown = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (shown < width) text.append(width - shown, ' ');
  return text + " ";
}

std::string seconds_words(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

}  // namespace

std::optional<std::string> message_text_of(const std::vector<std::string>& words, std::size_t first, std::string& why) {
  const std::string all = joined(words, first);
  std::string_view text = all;
  std::string cp437;
  while (!text.empty()) {
    const auto cp = take_utf8(text);
    // The code point and the CP437 byte are both tested. A ☺ is no control character in Unicode,
    // but its place in CP437 is 0x01, which is one, so the second test turns it away.
    const auto byte = cp && *cp >= 0x20 && *cp != 0x7F ? term::unicode_to_cp437(*cp) : std::nullopt;
    if (!byte || *byte < 0x20) {
      why = "the text must be printable characters that code page 437 has";
      return std::nullopt;
    }
    cp437 += static_cast<char>(*byte);
  }
  // Measured after conversion, when each character is one byte, so accented letters cost no more
  // than plain ones.
  if (cp437.size() > kMessageTextSize) {
    why = "the text is " + std::to_string(cp437.size()) + " characters long: a node message holds " +
          std::to_string(kMessageTextSize);
    return std::nullopt;
  }
  return cp437;
}

std::vector<std::string> who_lines(const NodeTable& table, std::time_t now) {
  const auto busy = table.busy();
  std::vector<std::string> lines{std::to_string(busy.size()) + " of " + std::to_string(table.size()) +
                                 " nodes in use."};
  if (busy.empty()) return lines;
  lines.push_back(column("Node", 4) + column("User", 24) + column("Transport", 9) + column("Address", 24) +
                  column("Since", 9) + column("Idle", 6) + column("Terminal", 16) + "Charset");
  for (const auto& e : busy) {
    const std::string user = e.state == NodeState::LoggingOn    ? "(logging on)"
                             : e.state == NodeState::LoggingOff ? utf8_of(e.user) + " (leaving)"
                                                                : utf8_of(e.user);
    std::string node = std::to_string(e.node);
    // Right-aligns the number, so node 12 gets two spaces in front. The size test keeps the
    // unsigned subtraction from wrapping on a longer number.
    node.insert(0, node.size() < 4 ? 4 - node.size() : 0, ' ');
    const std::string address = e.machine.empty() ? e.address : e.address + " on " + e.machine;
    // Until a first key is recorded, idle time runs from the start of the call.
    const std::time_t idle = now - (e.last_key > 0 ? e.last_key : e.since);
    lines.push_back(column(node, 4) + column(user, 24) + column(e.transport, 9) + column(address, 24) +
                    column(clock_text(e.since), 9) + column(minutes_text(idle), 6) +
                    column(e.terminal.empty() ? "-" : e.terminal, 16) + e.charset);
  }
  return lines;
}

// The words must not be empty, as at(0) throws then. A known command with words it does not take,
// such as "who 3", falls through to the unknown-command answer, and so does status when the
// listener gave no status_json.
std::optional<ControlAnswer> Console::run(const std::vector<std::string>& words, const std::string& asked_by,
                                          int client_fd) {
  const std::string& command = words.at(0);
  if (command == "who" && words.size() == 1) return who();
  if (command == "status" && words.size() == 1 && board_.status_json) return ControlAnswer{true, board_.status_json()};
  if (command == "broadcast") {
    std::string why;
    const auto text = message_text_of(words, 1, why);
    if (!text) return refused("broadcast: " + why);
    if (text->empty()) return refused("broadcast needs the text of the message");
    return broadcast(*text);
  }
  if (command == "hangup") return hang_up(words, asked_by);
  if (command == "spy") return spy(words, asked_by, client_fd);
  if (command == "shutdown") return shutdown(words);
  if (command == "users") {
    // Lets the accounts code hang up a node by number alone; the channel is looked up when the
    // order is sent.
    return run_console_users(board_.options, board_.table, words, asked_by, [&](int node) {
      return send_node_order(board_.channel_of(node), {NodeOrder::HangUp, asked_by, "account deleted"});
    });
  }
  if (command == "upgrade" && words.size() == 1) return upgrade();
  return refused("unknown command " + command +
                 " (the commands: who, status, broadcast TEXT, hangup N [REASON], spy N, "
                 "shutdown [SECONDS|cancel], users ..., upgrade)");
}

ControlAnswer Console::who() const {
  ControlAnswer answer;
  for (const auto& line : who_lines(board_.table, std::time(nullptr))) answer.text += line + "\n";
  answer.text += accounts_line(board_.options);
  return answer;
}

ControlAnswer Console::broadcast(const std::string& text) {
  const auto said = mail_.send(text, mail_.callers());
  if (said.empty()) return refused("nobody is logged on: the message went to no node");
  ControlAnswer answer;
  for (const auto& line : said) answer.text += line + "\n";
  return answer;
}

// Checks run from the typed word to the node: a whole number in range, then somebody on it, then a
// channel from this listener. Callers can use channel_of on the result without testing it again.
std::optional<int> Console::served_node(const std::vector<std::string>& words, ControlAnswer& refusal) const {
  int node = 0;
  // One arm is a temporary, so typed is a copy that lives as long as the reference; typed.data()
  // stays valid for the parse below.
  const std::string& typed = words.size() > 1 ? words[1] : std::string();
  const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), node);
  // from_chars stops at the first character that is no digit, so "3x" reads as 3 with end short of
  // the word's end, and is refused.
  if (typed.empty() || ec != std::errc() || end != typed.data() + typed.size() || node < 1 ||
      node > board_.table.size()) {
    refusal = refused(words[0] + " needs a node number from 1 to " + std::to_string(board_.table.size()));
    return std::nullopt;
  }
  const NodeEntry entry = board_.table.entry(node);
  if (entry.state == NodeState::Free) {
    refusal = refused("nobody is on node " + std::to_string(node));
    return std::nullopt;
  }
  if (!board_.table.local(node) || board_.channel_of(node) < 0) {
    refusal = refused("node " + std::to_string(node) + " is served by another listener" +
                      (entry.machine.empty() ? std::string() : " (on " + entry.machine + ")") + ": ask its console");
    return std::nullopt;
  }
  return node;
}

ControlAnswer Console::hang_up(const std::vector<std::string>& words, const std::string& asked_by) const {
  ControlAnswer answer;
  const auto node = served_node(words, answer);
  if (!node) return answer;
  std::string why;
  const auto reason = message_text_of(words, 2, why);
  if (!reason) return refused("hangup: the reason: " + why);
  if (reason->size() > kMaxReasonLength) return refused("hangup: the reason is too long");
  if (!send_node_order(board_.channel_of(*node), {NodeOrder::HangUp, asked_by, *reason})) {
    return refused("node " + std::to_string(*node) + " is not taking orders now: try again");
  }
  answer.text = "Node " + std::to_string(*node) + " is hanging up.\n";
  return answer;
}

std::optional<ControlAnswer> Console::spy(const std::vector<std::string>& words, const std::string& asked_by,
                                          int client_fd) const {
  ControlAnswer answer;
  const auto node = served_node(words, answer);
  if (!node) return answer;
  if (words.size() > 2) return refused("spy takes only the node number");
  // The sysop's connection travels with the order, so on success nothing may be answered here: the
  // node writes to it from then on.
  if (!send_node_order(board_.channel_of(*node), {NodeOrder::Spy, asked_by, {}, client_fd})) {
    return refused("node " + std::to_string(*node) + " is not taking orders now: try again");
  }
  return std::nullopt;
}

ControlAnswer Console::upgrade() const {
  if (!board_.upgrade) return refused("this listener cannot be upgraded in place");
  // An empty text from the callback means the upgrade is under way; anything else is the reason it
  // is not.
  if (const std::string why = board_.upgrade(); !why.empty()) {
    return refused("upgrade: " + why + "; the listener serves on with the program it has");
  }
  return {true, "Upgrading in place: the callers stay on, new calls get the new program.\n"};
}

ControlAnswer Console::shutdown(const std::vector<std::string>& words) {
  if (words.size() > 2) return refused("shutdown takes a number of seconds, or cancel");
  if (words.size() == 2 && words[1] == "cancel") {
    if (!shutdown_at_) return refused("no shutdown is counting down");
    // The deadline goes first, and std::exchange empties the list as it is handed over, so a later
    // countdown starts with nobody marked as told.
    shutdown_at_.reset();
    // Those who heard of it hear it is off; nobody else is troubled.
    mail_.send("The shutdown is called off: stay as long as you like.", std::exchange(told_of_shutdown_, {}));
    return {true, "The shutdown is called off.\n"};
  }
  int seconds = kDefaultShutdownSeconds;
  if (words.size() == 2) {
    const auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), seconds);
    // A minus sign parses, so "-5" is caught by the range test, while a number too large for int
    // is caught by ec.
    if (ec != std::errc() || end != words[1].data() + words[1].size() || seconds < 0 || seconds > kMaxShutdownSeconds) {
      return refused("shutdown needs a number of seconds from 0 to " + std::to_string(kMaxShutdownSeconds));
    }
  }
  // A second shutdown simply replaces the deadline. Those already told stay on the list, so a
  // cancel still reaches them.
  shutdown_at_ = Clock::now() + std::chrono::seconds(seconds);
  if (seconds == 0) {
    // With 0 seconds the deadline has passed by the time on_tick looks at it, so shut_down is
    // called before this answer is returned.
    on_tick();
    return {true, "Shutting down now.\n"};
  }
  tell_countdown(seconds);
  return {true, "Shutting down in " + seconds_words(seconds) + ": the callers are told.\n"};
}

// Callers who came on since the last notice join the list here, each once, so that a cancel
// reaches them too.
void Console::tell_countdown(int seconds_left) {
  last_told_s_ = seconds_left;
  const auto callers = mail_.callers();
  for (const auto& call : callers) {
    if (std::find(told_of_shutdown_.begin(), told_of_shutdown_.end(), call) == told_of_shutdown_.end()) {
      told_of_shutdown_.push_back(call);
    }
  }
  mail_.send("The system goes down in " + seconds_words(seconds_left) + ": please log off.", callers);
}

int Console::timeout_ms() const {
  const int mail = mail_.timeout_ms();
  if (!shutdown_at_) return mail;
  // Mail's -1 means it wants no tick, so it must not take part in the minimum, where it would win.
  if (mail >= 0) return std::min(mail, countdown_ms());
  return countdown_ms();
}

// Needs shutdown_at_ to be set. The wait is for the nearest notice still to come, or else the
// deadline. After "shutdown 90", 300 is skipped because it is not below the 90 last told, and 60
// is due in 30 seconds, sooner than 30 or 10, so the answer is about 30000.
int Console::countdown_ms() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*shutdown_at_ - Clock::now()).count();
  // A deadline already past gives 0, which makes the loop tick at once; a negative value would
  // read as no tick wanted.
  int next_ms = static_cast<int>(std::max<long long>(left, 0));
  for (int notice : kCountdownNotices) {
    const long long until = left - notice * 1000LL;
    if (notice < last_told_s_ && until > 0) next_ms = std::min<int>(next_ms, static_cast<int>(until));
  }
  return next_ms;
}

void Console::on_tick() {
  mail_.on_tick();
  if (!shutdown_at_) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*shutdown_at_ - Clock::now()).count();
  if (left <= 0) {
    // Cleared before the call, so later ticks return early and shut_down runs once for each
    // countdown.
    shutdown_at_.reset();
    told_of_shutdown_.clear();
    board_.shut_down();
    return;
  }
  for (int notice : kCountdownNotices) {
    // One notice covers all that a late tick has passed: last told 90 with 25 seconds left matches
    // at 60, the callers hear 25, and only the notice at 10 remains.
    if (notice < last_told_s_ && left <= notice * 1000LL) {
      // Rounded up, so 59990 ms is announced as 60 seconds. That also makes last_told_s_ 60, which
      // keeps the same notice from going out twice.
      tell_countdown(static_cast<int>((left + 999) / 1000));
      return;
    }
  }
}

}  // namespace pbhost
