/*
 * Turns one pasted public key line into a UserKey, or into a reason it was refused. parse_key_line
 * cuts the line into type, base64 and comment, decodes the base64, and accepts the key only when
 * the type inside the decoded blob equals the type in the text. The fingerprint is taken from the
 * decoded blob, so a changed comment or spacing leaves it the same.
 */
#include "users/ssh_key_line.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace users {

namespace {

constexpr std::array<std::string_view, 5> kKeyTypes{"ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256",
                                                    "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (blank(text.front()) || text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// Consumes the word from the caller's view, so successive calls walk the line; an empty result
// means nothing was left.
std::string_view next_word(std::string_view& text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  const auto word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// The blob starts with its type as an SSH string: a 4-byte length, then the bytes.
std::optional<std::string_view> blob_type(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  const std::uint32_t length =
      (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  // Subtracting from the size, already known to be at least 4, cannot wrap, whereas length + 4
  // could in 32 bits. Bytes 00 00 00 0B give 11, the length of "ssh-ed25519".
  if (length > blob.size() - 4) return std::nullopt;
  return blob.substr(4, length);
}

}  // namespace

std::string key_fingerprint(std::string_view blob) {
  if (::sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  ::crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  // The length counts the closing NUL: 32 digest bytes make 43 characters, so 44.
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
  ::sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return std::string("SHA256:") + text;
}

ParsedKey parse_key_line(std::string_view line) {
  ParsedKey parsed;
  if (line.size() > kMaxKeyLineLength) {
    parsed.why = "The key's line is too long.";
    return parsed;
  }
  line = trimmed(line);
  for (const char c : line) {
    // Trimming came first, so a pasted line end passes but an inner one is refused. Without the
    // cast, bytes from 0x80 up would be negative where char is signed, and refused too.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      parsed.why = "A key is one line of printable text.";
      return parsed;
    }
  }
  std::string_view rest = line;
  const auto type = next_word(rest);
  const auto encoded = next_word(rest);
  const auto comment = trimmed(rest);
  bool known = false;
  for (const auto t : kKeyTypes) known = known || t == type;
  if (!known) {
    parsed.why = "A key starts with ssh-ed25519, ssh-rsa or ecdsa-sha2-nistp256 (384, 521).";
    return parsed;
  }
  if (::sodium_init() < 0) {
    parsed.why = "Keys cannot be read just now.";
    return parsed;
  }
  // Base64 decodes to fewer bytes than its text, so this size is enough; resize later cuts it to
  // fit.
  std::string blob(encoded.size(), '\0');
  std::size_t size = 0;
  if (encoded.empty() ||
      ::sodium_base642bin(reinterpret_cast<unsigned char*>(blob.data()), blob.size(), encoded.data(), encoded.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    parsed.why = "The key's base64 does not decode.";
    return parsed;
  }
  blob.resize(size);
  // An empty optional also compares unequal, so a truncated blob is refused here.
  if (blob_type(blob) != type) {
    parsed.why = "The key's data is not a " + std::string(type) + " key.";
    return parsed;
  }
  std::string kept = std::string(type) + " " + std::string(encoded);
  if (!comment.empty()) kept += " " + std::string(comment);
  parsed.key = UserKey{key_fingerprint(blob), std::move(kept)};
  return parsed;
}

}  // namespace users
