// The one door to the system's terminfo database (its header's macros
// and types stay behind it).
#pragma once

#include <optional>
#include <string_view>

namespace pbhost {

// Whether terminfo's entry for type has insert/delete character in the
// form the renderer sends (ESC [ n @, ESC [ n P); nullopt when terminfo has
// no entry for it (or the name could not be one).
std::optional<bool> terminfo_line_editing(std::string_view type);

}  // namespace pbhost
