// The message library's index file: a 150-byte header and a table of
// 16-bit little-endian message positions. This header is the only place
// that knows the byte layout; both programs read and write through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"

namespace glidran {

// "GLn-iDX" and three NUL bytes.
extern const std::array<char, 10> glxIdxID;

inline constexpr std::size_t kGlxHeaderSize = 150;
// Entries are 16 bits wide: a message must start at or below this byte.
inline constexpr std::uint32_t kGlxMaxOffset = 65535;
// The reader forms 150 + 2k in 16 bits, so no more messages than this.
inline constexpr int kGlxMaxRecords = 32692;

// In-memory image of the header, field for field as on disk.
struct GlxIdxFile {
  char name[80];
  char idString[10];
  std::int16_t numRecs;
  char __rsrvd[58];

  // Banner text (with its NUL) into name, glxIdxID into idString,
  // numRecs 0; the bytes after the banner and __rsrvd are zero.
  GlxIdxFile();
};
static_assert(sizeof(GlxIdxFile) == kGlxHeaderSize, "header must be 150 bytes");

using GlxHeaderBytes = std::array<unsigned char, kGlxHeaderSize>;

// Explicit byte order: numRecs is little-endian on disk whatever the host.
GlxHeaderBytes encode_header(const GlxIdxFile& head);
void decode_header(const GlxHeaderBytes& bytes, GlxIdxFile& head);

bool header_signature_ok(const GlxIdxFile& head);

// File offset of table entry k (k >= 1).
inline constexpr long glx_entry_offset(std::uint32_t k) { return static_cast<long>(kGlxHeaderSize + 2 * k); }

}  // namespace glidran
