// Code page 437: every byte is a glyph (0x00-0x1F are the PC's symbols).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace term {

char32_t cp437_to_unicode(std::uint8_t byte);
// The UTF-8 bytes of cp437_to_unicode(byte); NUL shows as a space.
std::string_view cp437_to_utf8(std::uint8_t byte);
// Reverse mapping, for reading UTF-8 back (terminal captures, tests).
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);
// The byte to send a CP437 terminal for this glyph: the byte itself, or,
// for 0x00-0x1F and 0x7F (which a terminal would act on or drop), a
// printable look-alike: NUL a space, arrows '<' '>' '^' 'v', else '?'.
std::uint8_t cp437_raw_safe(std::uint8_t byte);

}  // namespace term
