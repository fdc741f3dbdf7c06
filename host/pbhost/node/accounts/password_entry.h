// A password from the sysop: on a terminal, asked twice with nothing
// echoed (the terminal's mode is always put back, on signals too); else
// one line of standard input, for scripts and the package's set-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pbhost {

inline constexpr std::size_t kMaxPasswordInput = 4096;

// None at the end of input, or when the two typed differ (said on stderr).
[[nodiscard]] std::optional<std::string> read_sysop_password(std::string_view prompt);

}  // namespace pbhost
