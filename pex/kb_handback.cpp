#include "pex/kb_handback.h"

#include "common/byte_order.h"
#include "host/api/pex_host.h"

namespace pex {

namespace {

constexpr std::uint16_t kHeadAt = 0x1A;
constexpr std::uint16_t kTailAt = 0x1C;
constexpr std::uint16_t kStartAt = 0x80;
constexpr std::uint16_t kEndAt = 0x82;
constexpr int kRingBytes = 32;  // the standard ring: 16 slots
constexpr int kMostWaiting = 15;  // a full ring must not look empty

std::uint16_t read_word(const std::uint8_t* bios, std::uint16_t at) { return glidran::decode_u16le(bios + at); }
void write_word(std::uint8_t* bios, std::uint16_t at, std::uint16_t value) { glidran::store_u16le(bios + at, value); }

}  // namespace

void kb_flush() {
  std::uint8_t* bios = host::bios_data();
  write_word(bios, kTailAt, read_word(bios, kHeadAt));
}

std::int16_t kb_stuff(std::uint16_t key) {
  std::uint8_t* bios = host::bios_data();
  const std::uint16_t start = read_word(bios, kStartAt);
  const std::uint16_t end = read_word(bios, kEndAt);
  const std::uint16_t head = read_word(bios, kHeadAt);
  std::uint16_t tail = read_word(bios, kTailAt);

  int waiting = static_cast<std::int16_t>(tail - head);
  if (waiting < 0) waiting += kRingBytes;
  waiting /= 2;
  if (waiting >= kMostWaiting) return -1;
  if (tail > kBiosDataSize - 2) return -1;  // never write outside the data area

  write_word(bios, tail, key);
  tail = static_cast<std::uint16_t>(tail + 2);
  if (static_cast<std::int16_t>(tail) >= static_cast<std::int16_t>(end)) tail = start;
  write_word(bios, kTailAt, tail);
  return 0;
}

}  // namespace pex
