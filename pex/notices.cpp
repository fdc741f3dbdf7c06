#include <cstring>

#include "common/pc_colours.h"
#include "host/api/pex_host.h"
#include "pex/comms.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"

namespace pex {

namespace {

using namespace glidran::pc;
constexpr std::size_t kShownNameLength = 36;

void print_in(std::uint8_t color, const char* text) {
  host::set_color(color);
  host::printf("%s", text);
}

void print_node(int node) {
  host::set_color(kBlue);
  host::printf("%i", node);
  print_in(kLightBlue, ".");
}

void show_user_event(char* userName, int node, const char* what) {
  strrtrim(strrepl(userName, "\n", " "));
  make_printable(userName);
  host::goto_xy(1, 10);
  host::set_color(kBlue);
  host::printf("     %s ", userName);
  print_in(kLightBlue, what);
  print_node(node);
  wait_enter();
}

}  // namespace

void show_message(char* fromName, char* msgText, int node) {
  if (std::strlen(fromName) > kShownNameLength) fromName[kShownNameLength] = '\0';
  make_printable(strrtrim(fromName));
  make_printable(msgText);
  host::goto_xy(1, 10);
  print_in(kLightBlue, "     You have a message from:  ");
  print_in(kBlue, fromName);
  print_in(kLightBlue, ", on node ");
  print_node(node);
  host::goto_xy(1, 12);
  print_in(kLightBlue, "     Message:  ");
  print_in(kBlue, msgText);
  wait_enter();
}

void show_logon(char* userName, int node) { show_user_event(userName, node, "has logged on to node "); }

void show_logoff(char* userName, int node) { show_user_event(userName, node, "has logged off of node "); }

void wait_enter() {
  host::goto_xy(28, 15);
  print_in(kLightRed, "Press ");
  print_in(kYellow, "<");
  print_in(kRed, "ENTER");
  print_in(kYellow, "> ");
  print_in(kLightRed, "to continue...");
  do {
    lastKey = static_cast<signed char>(host::poll_key());
  } while (lastKey != kEnterKey);
}

}  // namespace pex
