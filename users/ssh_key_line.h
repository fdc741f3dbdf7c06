// An SSH public key as a caller pastes it, one line of an authorized_keys
// file: "TYPE BASE64 [COMMENT]". Taken only when the type is one a caller
// may log on with (ssh-ed25519, ssh-rsa, ecdsa-sha2-nistp256/384/521), the
// base64 decodes, and the key's own blob names the same type. The
// fingerprint is OpenSSH's: "SHA256:" and the unpadded base64 of the
// blob's SHA-256.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "users/user_record.h"

namespace users {

inline constexpr std::size_t kMaxKeyLineLength = 16 * 1024;

struct ParsedKey {
  std::optional<UserKey> key;  // none: why says
  std::string why;
};

// The line as kept: type, base64 and comment, with blanks around taken off.
[[nodiscard]] ParsedKey parse_key_line(std::string_view line);
// OpenSSH's SHA256 fingerprint of a key's binary blob.
[[nodiscard]] std::string key_fingerprint(std::string_view blob);

}  // namespace users
