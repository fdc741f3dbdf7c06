/*
 * Converts names character by character in both directions: cp437_of_utf8 decodes strictly and
 * gives up at the first bad sequence, while utf8_of_cp437 has no failure result and puts a
 * question mark for each control byte, so its text need not convert back to the same bytes.
 */
#include "host/pbhost/node/accounts/typed_name.h"

#include <cstdint>

#include "term/cp437.h"

namespace pbhost {

std::optional<std::string> cp437_of_utf8(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > utf8.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes C1 81 decode to 0x41, below the 0x80 that two bytes must reach, so they are
    // refused and not taken for a second spelling of A.
    if (cp < kShortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
    // Controls stay the bytes they are, for the name's rules to refuse.
    if (cp < 0x20 || cp == 0x7F) {
      out += static_cast<char>(cp);
    } else {
      const auto byte = term::unicode_to_cp437(cp);
      if (!byte) return std::nullopt;
      out += static_cast<char>(*byte);
    }
    at += length;
  }
  return out;
}

std::string utf8_of_cp437(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else {
      out += term::cp437_to_utf8(byte);
    }
  }
  return out;
}

}  // namespace pbhost
