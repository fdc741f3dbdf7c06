#include "term/sgr.h"

#include <array>
#include <string>

#include "term/ansi_screen.h"

namespace term {
namespace {

constexpr int kBright = 0x08;
constexpr int kBlink = 0x80;

int fg_colour(int attr) { return attr & 0x07; }
int bg_colour(int attr) { return (attr >> 4) & 0x07; }

void add(std::string& params, int value) {
  if (!params.empty()) params += ';';
  params += std::to_string(value);
}

std::string wrap(const std::string& params) { return "\x1b[" + params + "m"; }

std::string from_reset(int to) {
  if (to == 0x07) return "\x1b[m";
  std::string p = "0";
  if (to & kBright) add(p, 1);
  if (to & kBlink) add(p, 5);
  if (fg_colour(to) != 7) add(p, 30 + pc_to_ansi_colour(fg_colour(to)));
  if (bg_colour(to) != 0) add(p, 40 + pc_to_ansi_colour(bg_colour(to)));
  return wrap(p);
}

std::string incremental(int from, int to) {
  std::string p;
  if ((from & kBright) && !(to & kBright)) add(p, 22);
  if ((from & kBlink) && !(to & kBlink)) add(p, 25);
  if (!(from & kBright) && (to & kBright)) add(p, 1);
  if (!(from & kBlink) && (to & kBlink)) add(p, 5);
  if (fg_colour(from) != fg_colour(to)) add(p, 30 + pc_to_ansi_colour(fg_colour(to)));
  if (bg_colour(from) != bg_colour(to)) add(p, 40 + pc_to_ansi_colour(bg_colour(to)));
  return wrap(p);
}

}  // namespace

int pc_to_ansi_colour(int pc_colour) {
  // IBM's order has red and blue (and so cyan and brown) the other way round.
  static constexpr std::array<int, 8> kSwap = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[pc_colour & 0x07];
}

std::string sgr_change(std::uint8_t from, std::uint8_t to, bool from_is_plain) {
  if (from_is_plain && from == to) return {};
  std::string reset = from_reset(to);
  if (!from_is_plain) return reset;
  std::string delta = incremental(from, to);
  return delta.size() < reset.size() ? delta : reset;
}

}  // namespace term
