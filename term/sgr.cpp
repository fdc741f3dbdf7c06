#include "term/sgr.h"

#include <array>

#include "term/ansi_screen.h"

namespace term {
namespace {

constexpr int kBright = 0x08;
constexpr int kBlink = 0x80;

int fg_colour(int attr) { return attr & 0x07; }
int bg_colour(int attr) { return (attr >> 4) & 0x07; }

// The parameters of one SGR sequence, written as they are added.
class Params {
 public:
  Params() { bytes_.append("\x1b["); }
  void add(int value) {
    if (bytes_.size() > 2) bytes_.push_back(';');
    bytes_.append_number(value);
  }
  ShortBytes done() {
    bytes_.push_back('m');
    return bytes_;
  }

 private:
  ShortBytes bytes_;
};

ShortBytes from_reset(int to) {
  if (to == 0x07) return "\x1b[m";
  Params p;
  p.add(0);
  if (to & kBright) p.add(1);
  if (to & kBlink) p.add(5);
  if (fg_colour(to) != 7) p.add(30 + pc_to_ansi_colour(fg_colour(to)));
  if (bg_colour(to) != 0) p.add(40 + pc_to_ansi_colour(bg_colour(to)));
  return p.done();
}

ShortBytes incremental(int from, int to) {
  Params p;
  if ((from & kBright) && !(to & kBright)) p.add(22);
  if ((from & kBlink) && !(to & kBlink)) p.add(25);
  if (!(from & kBright) && (to & kBright)) p.add(1);
  if (!(from & kBlink) && (to & kBlink)) p.add(5);
  if (fg_colour(from) != fg_colour(to)) p.add(30 + pc_to_ansi_colour(fg_colour(to)));
  if (bg_colour(from) != bg_colour(to)) p.add(40 + pc_to_ansi_colour(bg_colour(to)));
  return p.done();
}

}  // namespace

int pc_to_ansi_colour(int pc_colour) {
  // IBM's order has red and blue (and so cyan and brown) the other way round.
  static constexpr std::array<int, 8> kSwap = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[pc_colour & 0x07];
}

ShortBytes sgr_change(std::uint8_t from, std::uint8_t to, bool from_is_plain) {
  if (from_is_plain && from == to) return {};
  ShortBytes reset = from_reset(to);
  if (!from_is_plain) return reset;
  ShortBytes delta = incremental(from, to);
  return delta.size() < reset.size() ? delta : reset;
}

}  // namespace term
