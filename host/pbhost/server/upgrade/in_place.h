// The listener's upgrade in place: it execs the program it was started
// from (the path it was started by, resolved at start, since after a
// package upgrade /proc/self/exe is the old file), with the same
// arguments and a handover (handover.h), so that its nodes and sockets
// carry on under the new program. Before the exec the new program is run
// once as "PATH --upgrade-check ARGS..." and must answer with this
// program's handover signature: a program that cannot start, rejects the
// arguments or would read the handover differently is never exec'd.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/pbhost/server/upgrade/handover.h"

namespace pbhost {

// At the start of main, before anything changes argv or the working folder.
void remember_program(int argc, char** argv);
[[nodiscard]] const std::string& program_path();

// Empty when the program at program_path() answers the check with
// signature within timeout; else why it may not be upgraded to.
[[nodiscard]] std::string check_program(const std::string& signature,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Returns only when the exec failed: why, with every descriptor of the
// handover close-on-exec again, so that the caller serves on.
[[nodiscard]] std::string exec_program(const Handover& handover);

// "--upgrade-check" and the rest of a command line, when main is run so.
[[nodiscard]] bool is_upgrade_check(int argc, char** argv);

}  // namespace pbhost
