// Passwords as libsodium keeps them: Argon2id through crypto_pwhash_str at
// no less than 2 passes over 19 MiB. The text it makes names its own cost,
// so a hash made at a lower cost is found and made again at the next log-on.
// The comparison is libsodium's own; no password is ever kept or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace users {

inline constexpr unsigned long long kPasswordOpsLimit = 2;
inline constexpr std::size_t kPasswordMemLimit = 19u * 1024 * 1024;

// None when libsodium cannot start or the memory is not there.
[[nodiscard]] std::optional<std::string> hash_password(std::string_view password);
[[nodiscard]] bool password_matches(std::string_view hash, std::string_view password);
// True also for a text that is not a hash of this kind.
[[nodiscard]] bool hash_needs_remaking(std::string_view hash);

}  // namespace users
