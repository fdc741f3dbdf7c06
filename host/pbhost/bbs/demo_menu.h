// The demo menu: a small BBS main menu whose last, automatic entry is the
// PEX. After each run it reads the next key from the keyboard ring and acts
// on it; it also plays the other nodes' software (messages, hang-up requests).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/pbhost/runtime/host.h"
#include "host/pbhost/bbs/node_messenger.h"

namespace pbhost {

// The lines of the node list: who is on which node of the live system.
using NodeList = std::function<std::vector<std::string>()>;

// Runs until the caller quits, is hung up, or goes away (CarrierLost is
// passed on), starting with status on its status line. Returns a message
// when the PEX could not be run. With a node_list the menu has an entry
// that shows it.
std::string run_demo_menu(Host& host, const NodeMessenger& messenger, const std::string& pex_path,
                          const std::vector<std::string>& pex_args, std::string status,
                          const NodeList& node_list = {});

}  // namespace pbhost
