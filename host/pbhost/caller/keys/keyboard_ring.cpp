#include "host/pbhost/caller/keys/keyboard_ring.h"

#include "common/byte_order.h"

namespace pbhost {

std::uint16_t bios_word(const BiosData& bios, std::uint16_t offset) {
  return glidran::decode_u16le(bios.data() + offset);
}

void set_bios_word(BiosData& bios, std::uint16_t offset, std::uint16_t value) {
  glidran::store_u16le(bios.data() + offset, value);
}

KeyboardRing::KeyboardRing(BiosData& bios) : bios_(bios) { reset(); }

void KeyboardRing::reset() {
  set_bios_word(bios_, kKbStartField, kKbRingStart);
  set_bios_word(bios_, kKbEndField, kKbRingEnd);
  set_bios_word(bios_, kKbHeadField, kKbRingStart);
  set_bios_word(bios_, kKbTailField, kKbRingStart);
}

KeyboardRing::Pointers KeyboardRing::pointers() {
  const Pointers p{bios_word(bios_, kKbHeadField), bios_word(bios_, kKbTailField), bios_word(bios_, kKbStartField),
                   bios_word(bios_, kKbEndField)};
  const auto slot = [&p](std::uint16_t offset) {
    return offset >= p.start && offset < p.end && (offset - p.start) % 2 == 0;
  };
  const bool sane = p.start < p.end && p.end <= kBiosDataSize && (p.end - p.start) % 2 == 0 && p.end - p.start >= 4 &&
                    slot(p.head) && slot(p.tail);
  if (sane) return p;
  reset();
  return {kKbRingStart, kKbRingStart, kKbRingStart, kKbRingEnd};
}

std::uint16_t KeyboardRing::next(std::uint16_t offset, const Pointers& p) const {
  const auto after = static_cast<std::uint16_t>(offset + 2);
  return after >= p.end ? p.start : after;
}

bool KeyboardRing::push(std::uint16_t word) {
  const Pointers p = pointers();
  const std::uint16_t tail = next(p.tail, p);
  if (tail == p.head) return false;
  set_bios_word(bios_, p.tail, word);
  set_bios_word(bios_, kKbTailField, tail);
  return true;
}

std::optional<std::uint16_t> KeyboardRing::pop() {
  const Pointers p = pointers();
  if (p.head == p.tail) return std::nullopt;
  const std::uint16_t word = bios_word(bios_, p.head);
  set_bios_word(bios_, kKbHeadField, next(p.head, p));
  return word;
}

bool KeyboardRing::empty() {
  const Pointers p = pointers();
  return p.head == p.tail;
}

std::vector<std::uint16_t> KeyboardRing::waiting() {
  const Pointers p = pointers();
  std::vector<std::uint16_t> words;
  for (std::uint16_t at = p.head; at != p.tail; at = next(at, p)) words.push_back(bios_word(bios_, at));
  return words;
}

}  // namespace pbhost
