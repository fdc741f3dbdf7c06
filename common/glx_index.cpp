#include "common/glx_index.h"

#include <cstring>

namespace glidran {

const std::array<char, 10> glxIdxID = {'G', 'L', 'n', '-', 'i', 'D', 'X', '\0', '\0', '\0'};

namespace {

// Two lines when typed at a DOS prompt, then Ctrl-Z stops the display.
constexpr char kBanner[] =
    "Glidran index file.\r\n"
    "Written by the Glidran developers, freeware.\n"
    "\x1A";
static_assert(sizeof(kBanner) <= sizeof(GlxIdxFile::name), "banner and its NUL must fit the name field");

// Offsets of the fields on disk; the struct has no padding, but the
// encoding does not rely on that.
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kIdAt = 80;
constexpr std::size_t kNumRecsAt = 90;
constexpr std::size_t kReservedAt = 92;

}  // namespace

// The bytes behind the banner and the reserved field carry no meaning, but a
// user-provided constructor means `GlxIdxFile head{}` would not zero them:
// zero them here so that every index written is reproducible.
GlxIdxFile::GlxIdxFile() : name{}, idString{}, numRecs(0), __rsrvd{} {
  std::memcpy(name, kBanner, sizeof(kBanner));
  std::memcpy(idString, glxIdxID.data(), glxIdxID.size());
}

GlxHeaderBytes encode_header(const GlxIdxFile& head) {
  GlxHeaderBytes bytes{};
  std::memcpy(bytes.data() + kNameAt, head.name, sizeof(head.name));
  std::memcpy(bytes.data() + kIdAt, head.idString, sizeof(head.idString));
  const auto recs = encode_u16le(static_cast<std::uint16_t>(head.numRecs));
  bytes[kNumRecsAt] = recs[0];
  bytes[kNumRecsAt + 1] = recs[1];
  std::memcpy(bytes.data() + kReservedAt, head.__rsrvd, sizeof(head.__rsrvd));
  return bytes;
}

void decode_header(const GlxHeaderBytes& bytes, GlxIdxFile& head) {
  std::memcpy(head.name, bytes.data() + kNameAt, sizeof(head.name));
  std::memcpy(head.idString, bytes.data() + kIdAt, sizeof(head.idString));
  head.numRecs = static_cast<std::int16_t>(decode_u16le(bytes.data() + kNumRecsAt));
  std::memcpy(head.__rsrvd, bytes.data() + kReservedAt, sizeof(head.__rsrvd));
}

bool header_signature_ok(const GlxIdxFile& head) {
  return std::memcmp(head.idString, glxIdxID.data(), glxIdxID.size()) == 0;
}

}  // namespace glidran
