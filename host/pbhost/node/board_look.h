// What a caller of the board sees of its [BOARD] settings: the board's
// name, the welcome screen and the menu's colours (PC text attributes).
#pragma once

#include <cstdint>
#include <string>

#include "common/pc_colours.h"

namespace pbhost {

struct MenuColours {
  std::uint8_t title = 0x1F;  // white on blue
  std::uint8_t text = glidran::pc::kLightGrey;
  std::uint8_t key = glidran::pc::kYellow;
  std::uint8_t prompt = glidran::pc::kWhite;
  std::uint8_t status = glidran::pc::kLightGreen;
};

struct BoardLook {
  std::string name = "Glidran demo host";
  std::string welcome;  // an ANSI screen in CP437, shown before the name prompt; empty: none
  MenuColours colours;
};

}  // namespace pbhost
