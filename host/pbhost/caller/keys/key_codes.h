// The keyboard word a PC BIOS stores for a character typed on a US
// keyboard: scan code in the high byte, character in the low byte.
#pragma once

#include <cstdint>

namespace pbhost {

// Printable ASCII, Enter, Esc, Backspace and Tab get their scan codes;
// any other byte gets scan code 0.
std::uint16_t key_word(unsigned char ch);

}  // namespace pbhost
