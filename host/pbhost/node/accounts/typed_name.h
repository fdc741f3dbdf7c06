// Names between the sysop's UTF-8 and the callers' CP437: a name given on
// the command line or the console is UTF-8 (ASCII passes as it is); the
// store keeps the CP437 bytes a caller types at the log-on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

// None when the text is not UTF-8 or has a character CP437 lacks.
[[nodiscard]] std::optional<std::string> cp437_of_utf8(std::string_view utf8);
[[nodiscard]] std::string utf8_of_cp437(std::string_view cp437);

}  // namespace pbhost
