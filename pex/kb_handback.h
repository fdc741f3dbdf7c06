// Hands the stop key back to the host's menu through the BIOS keyboard
// ring (segment 0040h, as the host provides it).
#pragma once

#include <cstdint>

namespace pex {

// Discards every pending key.
void kb_flush();

// Appends a key word (character code low, scan code high). 0 when stored,
// -1 when the ring is full (or its tail lies outside the data area) and
// nothing was changed.
std::int16_t kb_stuff(std::uint16_t key);

}  // namespace pex
