// What ps and top show for this process: the argument area is written
// over, as setproctitle does, so that a server's children can each say what
// they serve. The environment is left where it is.
#pragma once

#include <string_view>

namespace glidran {

// From main, before anything has read argv: the area that titles may use.
void keep_title_area(int argc, char** argv);
// Cut to the area kept (and to 15 bytes for the thread's name).
void set_process_title(std::string_view title);

}  // namespace glidran
