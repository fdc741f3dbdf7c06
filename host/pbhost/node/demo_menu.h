// The demo menu: a small BBS main menu whose last, automatic entry is the
// PEX. After each run it reads the next key from the keyboard ring and acts
// on it; it also plays the other nodes' software (messages, hang-up requests).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/pbhost/node/board_look.h"
#include "host/pbhost/node/node_messenger.h"
#include "host/pbhost/runtime/host.h"

namespace pbhost {

// The lines of the node list: who is on which node of the live system.
using NodeList = std::function<std::vector<std::string>()>;

// Set-up and plumbing problems, for the sysop's log: what they are about
// (one word) and the detail, which may name paths and errno.
using SysopNote = std::function<void(std::string_view about, std::string_view detail)>;

struct MenuLook {
  std::string board_name = BoardLook{}.name;
  MenuColours colours;
  bool door = false;  // Q hands the caller back to the BBS that started this door
};

// Runs until the caller quits, is hung up, or goes away (CarrierLost is
// passed on). Returns a message when the PEX could not be run. With a node_list the menu has an entry
// that shows it. A PEX that ends with a message of its own is noted too.
std::string run_demo_menu(Host& host, const NodeMessenger& messenger, const std::string& pex_path,
                          const std::vector<std::string>& pex_args, const NodeList& node_list = {},
                          const MenuLook& look = {}, const SysopNote& note = {});

}  // namespace pbhost
