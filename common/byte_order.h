// Little-endian 16-bit words, as the PC lays them out in files and in its
// BIOS data area, whatever the byte order of the machine we run on.
#pragma once

#include <array>
#include <cstdint>

namespace glidran {

inline std::array<unsigned char, 2> encode_u16le(std::uint16_t v) {
  return {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
}
inline std::uint16_t decode_u16le(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void store_u16le(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace glidran
