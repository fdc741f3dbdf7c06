// One caller's account as the store keeps it, and what a caller may ask the
// board to remember. Names are CP437 bytes, as the caller typed them; the
// store compares them without regard to letter case (name_rules.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace users {

inline constexpr int kMaxLevel = 255;

// Overrides the caller chose; unset ones leave the board's own guess.
struct Choices {
  std::optional<bool> utf8;          // charset: UTF-8 (true) or CP437 (false)
  std::optional<bool> line_editing;  // insert and delete character
  bool plain = false;                // plain mode, for screen readers
  bool less_motion = false;          // the band stands still, alerts show once

  bool operator==(const Choices&) const = default;
};

struct UserRecord {
  std::int64_t id = 0;
  std::string name;            // as first typed
  std::string password_hash;   // crypto_pwhash_str's text
  int level = 0;               // 0 to 255, as DOOR32.SYS carries it
  std::int64_t created = 0;    // Unix seconds
  std::int64_t last_call = 0;  // 0: never
  std::int64_t calls = 0;
  std::int64_t locked_until = 0;  // refuses log-ons before this; 0: not locked
  int failures = 0;               // failed log-ons since failure_start
  std::int64_t failure_start = 0;
  Choices choices;
};

// An SSH key that logs its account on: the key's line as the caller pasted
// it, and its SHA256 fingerprint as OpenSSH shows it.
struct UserKey {
  std::string fingerprint;
  std::string line;

  bool operator==(const UserKey&) const = default;
};

}  // namespace users
