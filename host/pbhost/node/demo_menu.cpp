/*
 * Shows the menu, runs the PEX over it, then acts on the caller's key and starts again.
 * run_demo_menu owns the loop and the status text: it hands the key to DemoMenu::act, whose answer
 * is shown by the next draw. While the message folder is lost the PEX is left out and the wait for
 * a key is timed, so that the folder is tested again. The loop ends when the caller quits or is
 * gone, or when the PEX fails.
 */
#include "host/pbhost/node/demo_menu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "host/pbhost/node/line_input.h"
#include "host/pbhost/runtime/pex_run.h"
#include "term/cell_grid.h"

namespace pbhost {

namespace {

// Row 5 is left free: it is where the scroller's band runs by default.
// What the caller reads and types stays within a window of 60x20.
constexpr int kWindowCols = 60;
constexpr int kWelcomeRow = 3;
// Eight options fill rows 8 to 15, which leaves row 16 free; two more would reach the prompt's
// row.
constexpr int kOptionsRow = 8;
constexpr int kListRow = 3;
constexpr int kPromptRow = 17;
constexpr int kDialogRow = 18;
constexpr int kStatusRow = 20;

constexpr unsigned char kEnter = '\r';
constexpr unsigned char kCtrlL = 0x0C;
// Five digits are at most 99999, so the from_chars in read_node cannot overflow an int.
constexpr std::size_t kNodeDigits = 5;

struct Option {
  char key;
  std::string_view label;
};

constexpr std::array kOptions{
    Option{'M', "Send a message to another node"},
    Option{'H', "Ask a node to hang up"},
    Option{'W', "Who is on which node"},
    Option{'B', "Bulletins"},
    Option{'F', "File areas"},
    Option{'P', "Plain text for screen readers, on or off"},
    Option{'L', "Less motion, on or off"},
    Option{'Q', "Quit and log off"},
};

std::string describe_key(unsigned char ch) {
  if (ch >= 0x20 && ch < 0x7F) return std::string("'") + static_cast<char>(ch) + "'";
  return "code " + std::to_string(ch);
}

// The PEX is told plain mode and less motion on its command line, as any
// host may tell it; after the board's own options, so that they win.
std::vector<std::string> with_caller_switches(std::vector<std::string> args, const Caller& caller) {
  if (caller.plain()) args.push_back("-p");
  if (caller.less_motion()) {
    args.push_back("-m");
    args.push_back("still");
  }
  return args;
}

// Keeps references only, so what is passed in must outlive it. The status is not kept here: act
// writes it and draw is handed it back.
class DemoMenu {
 public:
  DemoMenu(Caller& caller, const NodeMessenger& messenger, const NodeList& node_list, const MenuLook& look,
           const SysopNote& note)
      : caller_(caller), messenger_(messenger), node_list_(node_list), look_(look), note_(note) {}

  void draw(const std::string& status);
  // false when the caller has quit.
  bool act(std::uint16_t word, std::string& status);

 private:
  void line(int row, std::uint8_t attr, std::string_view text);
  // Asked by both draw and act, so an option that is not listed is not obeyed either.
  bool offers(char key) const {
    return (key != 'W' || node_list_) && (key != 'H' || messenger_.settings().may_hang_up_others);
  }
  std::optional<std::string> read_line(std::string_view prompt, std::size_t max_length, AcceptsByte accepts);
  void show_node_list();
  // A node number typed at the prompt, or the status to show instead.
  std::optional<int> read_node(std::string_view prompt, std::string& status);
  // The caller's part of reply; the sysop's goes to the log.
  std::string told(const Reply& reply, std::string_view about) const;

  Caller& caller_;
  const NodeMessenger& messenger_;
  const NodeList& node_list_;
  const MenuLook& look_;
  const SysopNote& note_;
};

// Splits a reply: the sysop's part is noted, if there is one and a note function was given, and
// only the caller's part is returned for the screen.
std::string DemoMenu::told(const Reply& reply, std::string_view about) const {
  if (!reply.sysop.empty() && note_) note_(about, reply.sysop);
  return reply.caller;
}

// Erases from column 1 before writing, so that a shorter text leaves no tail of a longer one.
void DemoMenu::line(int row, std::uint8_t attr, std::string_view text) {
  caller_.goto_xy(1, row);
  caller_.set_color(attr);
  caller_.text("\x1b[K");
  caller_.text(text);
}

void DemoMenu::draw(const std::string& status) {
  const auto& s = messenger_.settings();
  const MenuColours& c = look_.colours;
  caller_.set_color(c.text);
  caller_.text("\f");
  const std::string node = "Node " + std::to_string(s.node) + " of " + std::to_string(s.node_count) + " ";
  std::string title = " " + look_.board_name;
  // Ends the node's text at column 60: "Node 2 of 4 " is 12 long, so the name is padded to 48. A
  // longer name keeps one space before the node and pushes it right, and the title is cut at the
  // screen's width below.
  title.resize(std::max(title.size() + 1, kWindowCols - node.size()), ' ');
  title += node;
  title.resize(std::max<std::size_t>(title.size(), term::kCols), ' ');
  line(1, c.title, title.substr(0, term::kCols));
  line(kWelcomeRow, c.text, s.user.empty() ? " Welcome!" : " Welcome, " + s.user + "!");
  int row = kOptionsRow;
  std::string keys;
  for (const auto& option : kOptions) {
    if (!offers(option.key)) continue;
    // Quit is last and is offered to everyone, so " or " falls in the right place: with H and W
    // left out the prompt reads M, B, F, P, L or Q.
    keys += keys.empty() ? "" : option.key == 'Q' ? " or " : ", ";
    keys += option.key;
    caller_.goto_xy(3, row++);
    caller_.set_color(c.key);
    caller_.text(std::string("[") + option.key + "] ");
    caller_.set_color(c.text);
    caller_.text(option.key == 'Q' && look_.door ? "Quit and return to the BBS" : option.label);
  }
  line(kPromptRow, c.prompt, " Select an option: " + keys);
  line(kStatusRow, c.status, (" " + status).substr(0, term::kCols));
  caller_.set_color(c.text);
}

std::optional<std::string> DemoMenu::read_line(std::string_view prompt, std::size_t max_length, AcceptsByte accepts) {
  line(kStatusRow, look_.colours.status, "");  // the last answer is not about this question
  line(kDialogRow, look_.colours.prompt, prompt);
  caller_.set_color(look_.colours.text);
  return read_typed_line(caller_, max_length, accepts);
}

// A page at a time: a board's list may be longer than a small window.
void DemoMenu::show_node_list() {
  const MenuColours& c = look_.colours;
  // Taken once, so the pages agree even if callers come and go meanwhile.
  const auto lines = node_list_();
  // 17 - 1 - 3 is 13 lines, on rows 3 to 15, with row 16 left blank above the prompt.
  const std::size_t room = kPromptRow - 1 - kListRow;
  // The end is tested after a page is shown, so an empty list still gets its screen. Thirty lines
  // make pages of 13, 13 and 4: at first = 26, 26 + 13 is not below 30 and the loop stops.
  for (std::size_t first = 0;; first += room) {
    caller_.set_color(c.text);
    caller_.text("\f");
    line(1, c.title, std::string(" Callers on line now").append(60, ' '));
    for (std::size_t i = first; i < lines.size() && i < first + room; ++i) {
      line(kListRow + static_cast<int>(i - first), c.text, lines[i].substr(0, term::kCols));
    }
    const bool more = first + room < lines.size();
    line(kPromptRow, c.prompt, more ? " Press any key for more." : " Press any key to go back to the menu.");
    caller_.wait_key();
    if (!more) break;
  }
}

std::optional<int> DemoMenu::read_node(std::string_view prompt, std::string& status) {
  const auto typed = read_line(prompt, kNodeDigits, is_digit_byte);
  // An empty line counts as cancelling here, unlike at the message prompt in act, where only none
  // does.
  if (!typed || typed->empty()) {
    status = "Cancelled.";
    return std::nullopt;
  }
  int node = 0;
  std::from_chars(typed->data(), typed->data() + typed->size(), node);
  if (!messenger_.valid_node(node)) {
    status =
        "There is no node " + *typed + ": the nodes are 1 to " + std::to_string(messenger_.settings().node_count) + ".";
    return std::nullopt;
  }
  return node;
}

bool DemoMenu::act(std::uint16_t word, std::string& status) {
  const auto ch = static_cast<unsigned char>(word & 0xFF);
  const int key = std::toupper(ch);
  // Stops only the two conditional options; other unknown keys pass and get the same answer from
  // the default case.
  if (!offers(static_cast<char>(key))) {
    status = "There is no option " + describe_key(ch) + " on this menu.";
    return true;
  }
  switch (key) {
    case 'M': {
      const auto node = read_node(" Send a message to node: ", status);
      if (!node) break;
      // Asked before the message is typed, so the caller does not write one for an empty node.
      if (!messenger_.may_have_caller(*node)) {
        status = "Nobody is on node " + std::to_string(*node) + " now.";
        break;
      }
      const auto text = read_line(" Message: ", kMessageTextSize, is_printable_cp437);
      status = text ? told(messenger_.send_message(*node, *text), "message") : "Cancelled.";
      break;
    }
    case 'H':
      if (const auto node = read_node(" Ask which node to hang up? ", status)) {
        status = told(messenger_.request_hang_up(*node), "hangup");
      }
      break;
    case 'W':
      show_node_list();
      status.clear();
      break;
    case 'B': status = "You chose Bulletins: there are none on this demo host."; break;
    case 'F': status = "You chose File areas: there are none on this demo host."; break;
    case 'P':
      caller_.set_plain(!caller_.plain());
      status =
          caller_.plain() ? "Plain text is on: the scroller's message is shown once, as a line." : "Plain text is off.";
      break;
    case 'L':
      // Flips the caller's own choice, not less_motion(), which decides the PEX's switches. Other
      // settings can still hold the message still, so the status names the reason, plain text
      // before the screen reader when both apply.
      caller_.set_less_motion(!caller_.chose_less_motion());
      status = caller_.chose_less_motion() ? "Less motion is on: the message stands still, alerts show once."
               : caller_.plain()           ? "Less motion is off; plain text still keeps the message still."
               : caller_.screen_reader()   ? "Less motion is off; your screen reader setting keeps the message still."
                                           : "Less motion is off.";
      break;
    case 'Q':
      caller_.set_color(look_.colours.text);
      caller_.text(look_.door ? "\f\n Back to your BBS you go. Thanks for calling!\n"
                              : "\f\n Goodbye, and thanks for calling!\n");
      return false;
    case kEnter: status.clear(); break;
    case kCtrlL: caller_.repaint(); break;
    default: status = "There is no option " + describe_key(ch) + " on this menu."; break;
  }
  return true;
}

// Also serves as a mark: run_demo_menu compares the status with it to know when to take the notice
// down.
constexpr std::string_view kFolderLost = "Messages to other nodes are not available just now.";
constexpr int kLostLookMs = 2000;

// Looks for a key every 100 ms, 20 times for kLostLookMs, and gives none when the time runs out.
// wait_key is called only with something in the ring, so there is a key for it to take.
std::optional<std::uint16_t> key_within(Caller& caller, int ms) {
  constexpr int kStepMs = 100;
  caller.send_frame();  // a pause sends nothing by itself
  for (int waited = 0; waited < ms; waited += kStepMs) {
    caller.deliver_keys();
    if (!caller.ring().empty()) return caller.wait_key();
    caller.pause(kStepMs);
  }
  return std::nullopt;
}

}  // namespace

// Returns an empty string when the caller quits or is gone, and the run's error when the PEX ends
// as Failed.
std::string run_demo_menu(Host& host, const NodeMessenger& messenger, const std::string& pex_path,
                          const std::vector<std::string>& pex_args, const NodeList& node_list, const MenuLook& look,
                          const SysopNote& note) {
  Caller& caller = host.caller();
  DemoMenu menu(caller, messenger, node_list, look, note);
  std::string status;             // the answer to the caller's last choice
  std::string last_exit_message;  // noted once while it repeats, not at every key
  for (;;) {
    // A lost shared mount: the scroller would only say its files are bad.
    const bool lost = messenger.folder_lost();
    // The notice goes only into an empty status, so an answer to the caller's last key is not
    // overwritten.
    if (lost && status.empty()) status = kFolderLost;
    if (!lost && status == kFolderLost) status.clear();
    menu.draw(status);
    if (!lost) {
      // The switches are worked out anew each turn, so a P or L just pressed counts for the next
      // run.
      const RunResult run = run_pex(host, pex_path, with_caller_switches(pex_args, caller));
      if (run.end == RunEnd::Failed) return run.error;
      if (!run.exit_message.empty() && run.exit_message != last_exit_message && note) {
        note("pex-message", run.exit_message);
      }
      // Stored even when empty, so a message that comes back after a run without one is noted
      // again.
      last_exit_message = run.exit_message;
    }
    if (!caller.connected()) return {};
    // Meanwhile the folder is looked at again every few seconds, so that
    // the scroller (and the notices) come back without a key.
    const auto key = lost ? key_within(caller, kLostLookMs) : std::optional<std::uint16_t>(caller.wait_key());
    // No key within the time leads to another turn with the status kept, and the folder is tested
    // again.
    if (key && !menu.act(*key, status)) return {};
  }
}

}  // namespace pbhost
