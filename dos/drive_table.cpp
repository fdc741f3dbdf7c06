#include "dos/drive_table.h"

#include <cctype>

namespace dos {

namespace {

std::optional<std::size_t> drive_slot(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return static_cast<std::size_t>(upper - 'A');
}

}  // namespace

void DriveTable::map(char letter, std::string dir) {
  if (const auto slot = drive_slot(letter)) dirs_[*slot] = std::move(dir);
}

std::optional<std::string> DriveTable::lookup(char letter) const {
  const auto slot = drive_slot(letter);
  if (!slot) return std::nullopt;
  return dirs_[*slot];
}

}  // namespace dos
