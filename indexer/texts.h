// The fixed texts of glxidx: banner lines, help, version and licence.
#pragma once

#include <string_view>

#include "console/console.h"

namespace indexer {

// Version as shown everywhere: ".99" then CP437 beta, then "2".
inline constexpr char kVersion[] =
    ".99\xE1"
    "2";

// Writes text as a program writes to its standard output: each "\n"
// becomes "\r\n", since the console's "\n" only moves down a line.
void print_text(console::Console& con, std::string_view text);

void print_infoline(console::Console& con);
void print_help(console::Console& con);
void print_version(console::Console& con);
void print_license(console::Console& con);

}  // namespace indexer
