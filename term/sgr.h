// PC text attributes as ANSI SGR sequences. Bright foreground is sent as
// bold (1) with colours 30-37, blink as 5: the ANSI-BBS convention, and the
// one AnsiScreen reads back.
#pragma once

#include <cstdint>

#include "term/short_bytes.h"

namespace term {

// The shortest SGR sequence that changes a terminal's attribute from `from`
// to `to`: only the parts that differ, or a reset and the parts that are
// not the default, whichever is shorter; "" when they are equal. When the
// terminal's SGR state is not a plain attribute (reverse video left on by
// raw bytes), pass from_is_plain = false: the sequence then starts with a reset.
ShortBytes sgr_change(std::uint8_t from, std::uint8_t to, bool from_is_plain = true);

}  // namespace term
