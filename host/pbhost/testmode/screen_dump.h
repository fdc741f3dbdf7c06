// The --screen file: 25 lines of 80 characters (CP437 as UTF-8), an empty
// line, then 25 lines of 80 attributes as two lower-case hex digits each.
#pragma once

#include <string>

#include "term/cell_grid.h"

namespace pbhost {

std::string screen_dump(const term::CellGrid& grid);

}  // namespace pbhost
