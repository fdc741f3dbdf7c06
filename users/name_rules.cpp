#include "users/name_rules.h"

#include <array>
#include <utility>

namespace users {

namespace {

// CP437's accented letters with both an upper and a lower case (upper, lower).
constexpr std::array<std::pair<unsigned char, unsigned char>, 8> kCp437Cases{{
    {0x80, 0x87},  // Ç ç
    {0x9A, 0x81},  // Ü ü
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0xA5, 0xA4},  // Ñ ñ
}};

unsigned char folded(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  for (const auto& [upper, lower] : kCp437Cases) {
    if (c == upper) return lower;
  }
  return c;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string name_problem(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) {
    return "A name has 1 to " + std::to_string(kMaxNameLength) + " characters.";
  }
  for (const char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return "A name has no control characters.";
  }
  if (name.front() == ' ' || name.back() == ' ') return "A name neither starts nor ends with a blank.";
  return {};
}

std::string password_problem(std::string_view password, std::string_view name) {
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
    return "A password has " + std::to_string(kMinPasswordLength) + " to " + std::to_string(kMaxPasswordLength) +
           " characters.";
  }
  if (name_key(password) == name_key(name)) return "A password is not the name.";
  return {};
}

std::string name_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(folded(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace users
