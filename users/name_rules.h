// What makes a name and a password acceptable, and the one key under which
// names are unique. Names are CP437 bytes: 1 to 35 of them, no control
// characters (0x00-0x1F, 0x7F), no blank at either end. Letter case is
// folded for ASCII and for the accented CP437 letters that have both cases,
// so "ÄNN" and "änn" are one name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace users {

inline constexpr std::size_t kMaxNameLength = 35;
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxPasswordLength = 128;

// Empty when the name is acceptable; else one sentence for the person.
[[nodiscard]] std::string name_problem(std::string_view name);
// Empty when the password may be this name's; else one sentence.
[[nodiscard]] std::string password_problem(std::string_view password, std::string_view name);

// The name with letter case folded: equal keys, one account.
[[nodiscard]] std::string name_key(std::string_view name);

}  // namespace users
