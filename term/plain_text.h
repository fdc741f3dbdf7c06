// A screenful as plain text for logs: rows without trailing blanks,
// trailing empty rows dropped, CP437 as UTF-8, each row ending in "\n".
#pragma once

#include <string>

#include "term/cell_grid.h"

namespace term {

std::string plain_text(const CellGrid& grid);

}  // namespace term
