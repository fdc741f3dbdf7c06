/*
 * Draws the log-on screen (welcome screen if there is one, title, then the note) and repeats the
 * name question below it until something other than spaces is typed.
 */
#include "host/pbhost/node/logon_prompt.h"

#include "common/pc_colours.h"
#include "host/pbhost/node/line_input.h"

namespace pbhost {

namespace {

constexpr std::uint8_t kTitleAttr = glidran::pc::kWhite;
constexpr std::uint8_t kTextAttr = glidran::pc::kLightGrey;
constexpr std::uint8_t kHintAttr = glidran::pc::kLightGreen;

}  // namespace

// Only ' ' counts as a space here. With "  Al Bo " first is 2 and the last non-space is at 6, so 5
// characters are kept: "Al Bo".
std::string trimmed_name(std::string_view typed) {
  const auto first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(typed.substr(first, typed.find_last_not_of(' ') - first + 1));
}

std::string ask_logon_name(Caller& caller, int node, int node_count, const BoardLook& board, std::string_view note) {
  caller.set_color(kTextAttr);
  caller.text("\f");
  if (!board.welcome.empty()) {
    caller.ansi_screen(board.welcome);
    // The welcome screen may have left another colour set.
    caller.set_color(kTextAttr);
    caller.text("\r\n");
  }
  caller.set_color(kTitleAttr);
  caller.text("\n " + board.name + ", node " + std::to_string(node) + " of " + std::to_string(node_count) + "\n\n");
  if (!note.empty()) {
    caller.set_color(kHintAttr);
    caller.text(" " + std::string(note) + "\n\n");
  }
  for (;;) {
    caller.set_color(kTextAttr);
    caller.text(" What is your name? ");
    // No line read counts as an empty one, so the hint follows and the question comes again.
    const std::string name =
        trimmed_name(read_typed_line(caller, kMaxLogonNameLength, is_printable_cp437).value_or(""));
    caller.text("\n");
    if (!name.empty()) return name;
    caller.set_color(kHintAttr);
    caller.text(" Please type the name the other callers will see (up to 35 characters).\n");
  }
}

}  // namespace pbhost
