// pbhost --check-config: what a node server would start with, checked
// without binding a socket or serving anyone. Each line says what was
// looked at and what is wrong with it, so that a sysop can run it after
// every change and before a reload or a restart.
#pragma once

#include <cstdio>

#include "host/pbhost/cli/options.h"

namespace pbhost {

// Writes a line for each check to out; 0 when nothing is wrong (warnings
// allowed), 1 when something would stop the server or fail its callers.
[[nodiscard]] int check_config(const HostOptions& options, std::FILE* out);

}  // namespace pbhost
