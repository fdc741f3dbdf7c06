// The host's text screens: NAME.ANS (ANSI, sent as it is) or NAME.ASC
// (plain text through the host's output), found in the host directory
// without regard to case.
#pragma once

#include <optional>
#include <string>

#include "dos/drive_table.h"

namespace pbhost {

struct TextScreen {
  bool ansi = false;
  std::string bytes;  // up to a DOS end-of-file mark
};

std::optional<TextScreen> find_text_screen(const std::string& host_dir, const std::string& name,
                                           const dos::DriveTable& drives);

}  // namespace pbhost
