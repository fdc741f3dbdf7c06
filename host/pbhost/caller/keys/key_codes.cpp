#include "host/pbhost/caller/keys/key_codes.h"

#include <array>
#include <cctype>
#include <string_view>

namespace pbhost {

namespace {

struct ScanRow {
  std::uint8_t first_scan;
  std::string_view unshifted;
  std::string_view shifted;
};

// Runs of neighbouring keys on a US keyboard, set 1 scan codes.
constexpr std::array kRows{
    ScanRow{0x02, "1234567890-=", "!@#$%^&*()_+"},
    ScanRow{0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    ScanRow{0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    ScanRow{0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    ScanRow{0x39, " ", " "},
};

std::uint8_t scan_code(unsigned char ch) {
  switch (ch) {
    case '\r': return 0x1C;
    case 0x1B: return 0x01;
    case 0x08: return 0x0E;
    case '\t': return 0x0F;
    default: break;
  }
  for (const auto& row : kRows) {
    for (auto keys : {row.unshifted, row.shifted}) {
      if (const auto at = keys.find(static_cast<char>(ch)); at != std::string_view::npos) {
        return static_cast<std::uint8_t>(row.first_scan + at);
      }
    }
  }
  return 0;
}

}  // namespace

std::uint16_t key_word(unsigned char ch) { return static_cast<std::uint16_t>(scan_code(ch) << 8 | ch); }

}  // namespace pbhost
