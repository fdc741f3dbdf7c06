#include "pex/alerts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/pc_colours.h"
#include "host/api/pex_host.h"

namespace pex {

namespace {

constexpr std::array<std::uint8_t, 5> kRamp = {glidran::pc::kDarkGrey, glidran::pc::kLightGrey, glidran::pc::kWhite,
                                               glidran::pc::kLightGrey, glidran::pc::kDarkGrey};
constexpr std::uint8_t kResting = kRamp[0];
constexpr std::int32_t kSweepPauseMs = 12;
constexpr std::size_t kHighlightLength = 4;
constexpr std::int32_t kOncePauseMs = 300;

constexpr char kAnsiReset[] = "\x1b[0m";

// Inside width of the banner box, between its two frame characters.
constexpr std::size_t kBoxInside = 76;
using BoxLine = std::array<char, kBoxInside + 1>;

constexpr char kCreditLine[] = "  Written by the Glidran developers.  Freeware: share it, keep it whole.    ";
static_assert(sizeof(kCreditLine) - 1 == kBoxInside, "the credit line fills the box exactly");

BoxLine rule_line() {
  BoxLine line{};
  std::memset(line.data(), 0xCD, kBoxInside);
  return line;
}

BoxLine padded_line(std::size_t indent, const char* text) {
  BoxLine line{};
  std::memset(line.data(), ' ', kBoxInside);
  std::memcpy(line.data() + indent, text, std::strlen(text));
  return line;
}

// One printf per row of the box.
void send_row(const char* before, const BoxLine& inside, const char* after) {
  char row[96];
  std::snprintf(row, sizeof row, "%s%s%s", before, inside.data(), after);
  host::printf("%s", row);
}

}  // namespace

char* center_text(char* dest, const char* text, std::uint16_t width) {
  std::memset(dest, ' ', width);
  dest[width] = '\0';
  const std::size_t n = std::min<std::size_t>(std::strlen(text), width);
  std::memcpy(dest + (width - n) / 2, text, n);
  return dest;
}

void sweep_text(const char* text, std::int16_t x, std::int16_t y) {
  const std::size_t length = std::strlen(text);
  host::set_color(kResting);
  host::goto_xy(x, y);
  host::printf("%s", text);
  for (std::size_t head = kHighlightLength - 1; head < length; ++head) {
    for (std::size_t k = 0; k < kHighlightLength; ++k) {
      host::goto_xy(static_cast<std::int16_t>(x + head - k), y);
      host::set_color(kRamp[k + 1]);
      host::putchar(static_cast<unsigned char>(text[head - k]));
      host::pause_ms(kSweepPauseMs);
    }
  }
  // The highlight's front (three characters) still shows: repaint it.
  const std::size_t front = std::min<std::size_t>(length, kHighlightLength - 1);
  host::set_color(kResting);
  host::goto_xy(static_cast<std::int16_t>(x + length - front), y);
  host::printf("%s", text + length - front);
}

void flash_text(const char* text, std::int16_t x, std::int16_t y, std::int32_t pause) {
  for (const std::uint8_t color : kRamp) {
    host::goto_xy(x, y);
    host::set_color(color);
    host::printf("%s", text);
    host::pause_ms(pause);
  }
}

void show_once(const char* text, std::int16_t x, std::int16_t y) {
  host::goto_xy(x, y);
  host::set_color(glidran::pc::kWhite);
  host::printf("%s", text);
  host::pause_ms(kOncePauseMs);
  host::goto_xy(x, y);
  host::set_color(kResting);
  host::printf("%s", text);
}

void draw_banner() {
  const BoxLine rule = rule_line();
  const BoxLine name = padded_line(31,
                                   "PB/Glidran v.99\xE1"
                                   "6");
  const BoxLine credit = padded_line(0, kCreditLine);
  const BoxLine title = padded_line(25, "Glidran Communications Manager");

  host::printf("%s", kAnsiReset);
  host::goto_xy(1, 1);
  // The form feed clears the screen; 05h, 01h and 03h pick the host's
  // frame, text and title colours.
  send_row("\x0C\r\n\x05\xD5", rule, "\xB8");
  send_row("\r\n\x05\xB3\x01", name, "\x05\xB3\x01");
  send_row("\r\n\x05\xB3\x01", credit, "\x05\xB3\x01");
  send_row("\r\n\x05\xC6", rule, "\xB5");
  send_row("\r\n\x05\xB3\x03", title, "\x05\xB3");
  send_row("\r\n\x05\xD4", rule, "\xBE");
}

}  // namespace pex
