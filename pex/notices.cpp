#include <cstdio>
#include <cstring>

#include "common/pc_colours.h"
#include "host/api/pex_host.h"
#include "pex/comms.h"
#include "pex/plain_mode.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"

namespace pex {

namespace {

using namespace glidran::pc;
constexpr std::size_t kShownNameLength = 36;
constexpr std::size_t kPlainSentenceSize = 512;

void print_in(std::uint8_t color, const char* text) {
  host::set_color(color);
  host::printf("%s", text);
}

void print_node(int node) {
  host::set_color(kBlue);
  host::printf("%i", node);
  print_in(kLightBlue, ".");
}

// Plain mode: one sentence in one colour, a line of its own, broken only at spaces.
void print_plain_sentence(const char* sentence) {
  host::set_color(kLightGrey);
  print_plain_lines(sentence);
  host::printf("\n");
}

void show_user_event(char* userName, int node, const char* what) {
  strrtrim(strrepl(userName, "\n", " "));
  make_printable(userName);
  if (run().plainMode) {
    char sentence[kPlainSentenceSize];
    std::snprintf(sentence, sizeof sentence, "%s %s%i.", userName, what, node);
    print_plain_sentence(sentence);
    wait_enter();
    return;
  }
  host::goto_xy(1, 10);
  host::set_color(kBlue);
  host::printf("     %s ", userName);
  print_in(kLightBlue, what);
  print_node(node);
  wait_enter();
}

void show_plain_message(const char* fromName, const char* msgText, int node) {
  char sentence[kPlainSentenceSize];
  if (node == glidran::kSysopSender) {
    std::snprintf(sentence, sizeof sentence, "You have a message from %s.", fromName);
  } else {
    std::snprintf(sentence, sizeof sentence, "You have a message from %s, on node %i.", fromName, node);
  }
  print_plain_sentence(sentence);
  std::snprintf(sentence, sizeof sentence, "Message: %s", msgText);
  print_plain_sentence(sentence);
}

void print_enter_prompt() {
  if (run().plainMode) {
    print_plain_sentence("Press Enter to continue.");
    return;
  }
  host::goto_xy(28, 15);
  print_in(kLightRed, "Press ");
  print_in(kYellow, "<");
  print_in(kRed, "ENTER");
  print_in(kYellow, "> ");
  print_in(kLightRed, "to continue...");
}

}  // namespace

void show_message(char* fromName, char* msgText, int node) {
  if (std::strlen(fromName) > kShownNameLength) fromName[kShownNameLength] = '\0';
  make_printable(strrtrim(fromName));
  make_printable(msgText);
  if (run().plainMode) {
    show_plain_message(fromName, msgText, node);
    wait_enter();
    return;
  }
  host::goto_xy(1, 10);
  print_in(kLightBlue, "     You have a message from:  ");
  print_in(kBlue, fromName);
  if (node == glidran::kSysopSender) {
    print_in(kLightBlue, ".");
  } else {
    print_in(kLightBlue, ", on node ");
    print_node(node);
  }
  host::goto_xy(1, 12);
  print_in(kLightBlue, "     Message:  ");
  print_in(kBlue, msgText);
  wait_enter();
}

void show_logon(char* userName, int node) { show_user_event(userName, node, "has logged on to node "); }

void show_logoff(char* userName, int node) { show_user_event(userName, node, "has logged off of node "); }

void wait_enter() {
  print_enter_prompt();
  do {
    run().lastKey = static_cast<signed char>(host::poll_key());
  } while (run().lastKey != kEnterKey);
}

}  // namespace pex
