// PC text attributes on black: the foreground colour in the low nibble.
#pragma once

#include <cstdint>

namespace glidran::pc {

inline constexpr std::uint8_t kBlue = 0x01;
inline constexpr std::uint8_t kCyan = 0x03;
inline constexpr std::uint8_t kRed = 0x04;
inline constexpr std::uint8_t kLightGrey = 0x07;
inline constexpr std::uint8_t kDarkGrey = 0x08;
inline constexpr std::uint8_t kLightBlue = 0x09;
inline constexpr std::uint8_t kLightGreen = 0x0A;
inline constexpr std::uint8_t kLightRed = 0x0C;
inline constexpr std::uint8_t kYellow = 0x0E;
inline constexpr std::uint8_t kWhite = 0x0F;

}  // namespace glidran::pc
