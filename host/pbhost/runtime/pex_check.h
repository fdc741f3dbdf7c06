// What pbhost checks of its PEX before it serves anyone: that the file
// loads as a PEX with its entry point, and that the scroller's own paths,
// made from the PEX's folder unless its arguments name them (-s, -i), fit
// its 79-character buffers. A PEX that fails here would tell every caller
// the board is out of order; pbhost refuses to start instead.
#pragma once

#include <string>
#include <vector>

namespace pbhost {

// Empty when the PEX will do; else one line for the sysop naming it.
[[nodiscard]] std::string pex_problem(const std::string& pex_path, const std::vector<std::string>& pex_args);

}  // namespace pbhost
