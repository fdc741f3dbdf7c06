// The demo menu: a small BBS main menu whose last, automatic entry is the
// PEX. After each run it reads the next key from the keyboard ring and acts
// on it; it also plays the other nodes' software (messages, hang-up requests).
#pragma once

#include <string>
#include <vector>

#include "host/pbhost/runtime/host.h"
#include "host/pbhost/bbs/node_messenger.h"

namespace pbhost {

// Runs until the caller quits, is hung up, or goes away (CarrierLost is
// passed on), starting with status on its status line. Returns a message
// when the PEX could not be run.
std::string run_demo_menu(Host& host, const NodeMessenger& messenger, const std::string& pex_path,
                          const std::vector<std::string>& pex_args, std::string status);

}  // namespace pbhost
