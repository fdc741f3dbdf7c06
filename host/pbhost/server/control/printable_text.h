// What the console's client shows of a server's answer: a server's text
// never drives the sysop's terminal. Printable ASCII, line feeds, tabs and
// well-formed UTF-8 characters outside the C1 controls pass; every other
// byte (ESC, CR, BEL, NUL, a broken sequence) becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace pbhost {

[[nodiscard]] std::string printable_text(std::string_view text);

}  // namespace pbhost
