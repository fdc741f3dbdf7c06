// The cheapest way to move a terminal's cursor without writing cells.
#pragma once

#include "term/short_bytes.h"

namespace term {

// Bytes that take the cursor from (from_col, from_row) to (to_col, to_row):
// absolute CUP, or relative moves (CUU/CUD/CUF/CUB, BS, CR, CR LF) when
// shorter. With wrap_pending (a character was just written in column 80)
// only CUP is used: terminals disagree on where the cursor is then.
// Bare LF is never used: with output post-processing on it also returns
// the carriage.
ShortBytes cursor_move(int from_col, int from_row, bool wrap_pending, int to_col, int to_row);

}  // namespace term
