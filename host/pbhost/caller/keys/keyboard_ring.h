// The BIOS keyboard type-ahead ring in the emulated data area of segment
// 0040h. The PEX may change its pointers directly, so every access reads
// them from the data area afresh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/api/pex_api.h"

namespace pbhost {

using BiosData = std::array<std::uint8_t, kBiosDataSize>;

std::uint16_t bios_word(const BiosData& bios, std::uint16_t offset);
void set_bios_word(BiosData& bios, std::uint16_t offset, std::uint16_t value);

class KeyboardRing {
 public:
  // Sets up an empty standard ring in bios.
  explicit KeyboardRing(BiosData& bios);

  void reset();
  // Stores a key at the tail as the keyboard interrupt does; false when the
  // ring is full (one slot always stays free so that full never looks empty).
  bool push(std::uint16_t word);
  // Takes the key at the head.
  std::optional<std::uint16_t> pop();
  bool empty();
  // The keys waiting, head first.
  std::vector<std::uint16_t> waiting();

 private:
  struct Pointers {
    std::uint16_t head, tail, start, end;
  };
  // Pointers that cannot describe a ring inside the data area (the PEX
  // wrote nonsense) give an empty standard ring instead.
  Pointers pointers();
  std::uint16_t next(std::uint16_t offset, const Pointers& p) const;

  BiosData& bios_;
};

}  // namespace pbhost
