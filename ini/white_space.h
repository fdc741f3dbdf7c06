// The white-space set of INI files and of the PEX's trimming: the C
// locale's six, never a byte of 128 or above (CP437 letters).
#pragma once

namespace ini {

inline bool is_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace ini
