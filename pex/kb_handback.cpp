#include "pex/kb_handback.h"

#include "common/byte_order.h"
#include "host/api/pex_host.h"

namespace pex {

namespace {

constexpr int kRingBytes = kKbRingEnd - kKbRingStart;  // the standard ring, whatever start and end say
constexpr int kMostWaiting = 15;                       // a full ring must not look empty

std::uint16_t read_word(const std::uint8_t* bios, std::uint16_t at) { return glidran::decode_u16le(bios + at); }
void write_word(std::uint8_t* bios, std::uint16_t at, std::uint16_t value) { glidran::store_u16le(bios + at, value); }

}  // namespace

void kb_flush() {
  std::uint8_t* bios = host::bios_data();
  write_word(bios, kKbTailField, read_word(bios, kKbHeadField));
}

std::int16_t kb_stuff(std::uint16_t key) {
  std::uint8_t* bios = host::bios_data();
  const std::uint16_t start = read_word(bios, kKbStartField);
  const std::uint16_t end = read_word(bios, kKbEndField);
  const std::uint16_t head = read_word(bios, kKbHeadField);
  std::uint16_t tail = read_word(bios, kKbTailField);

  int waiting = static_cast<std::int16_t>(tail - head);
  if (waiting < 0) waiting += kRingBytes;
  waiting /= 2;
  if (waiting >= kMostWaiting) return -1;
  if (tail > kBiosDataSize - 2) return -1;  // never write outside the data area

  write_word(bios, tail, key);
  tail = static_cast<std::uint16_t>(tail + 2);
  if (static_cast<std::int16_t>(tail) >= static_cast<std::int16_t>(end)) tail = start;
  write_word(bios, kKbTailField, tail);
  return 0;
}

}  // namespace pex
