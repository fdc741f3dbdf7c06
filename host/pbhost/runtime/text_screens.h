// The host's text screens: NAME.ANS (ANSI, sent as it is) or NAME.ASC
// (plain text through the host's output), found in the host directory
// without regard to case. The host directory may be shared: a screen is
// a regular file (never a link, FIFO or device), and only its first
// kTextScreenCap bytes are read, so that no file can eat the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "dos/drive_table.h"

namespace pbhost {

// Generous for an ANSI screen of 80x25 cells.
inline constexpr std::size_t kTextScreenCap = 64 * 1024;

struct TextScreen {
  bool ansi = false;
  std::string bytes;  // up to a DOS end-of-file mark
};

std::optional<TextScreen> find_text_screen(const std::string& host_dir, const std::string& name,
                                           const dos::DriveTable& drives);

}  // namespace pbhost
