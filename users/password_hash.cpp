/*
 * Makes and checks Argon2id password texts through libsodium, starting the library on first use. A
 * stored text is first copied into a NUL-terminated string of bounded length, since libsodium's
 * verify and rehash calls read C strings. Failure leans to the strict side: no match, or a hash to
 * be made again.
 */
#include "users/password_hash.h"

#include <sodium.h>

#include <charconv>
#include <system_error>

namespace users {

namespace {

bool sodium_ready() {
  // The result of the first call is kept for the life of the process, a failed start included.
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

// crypto_pwhash_str's texts end in a NUL inside their fixed buffer.
std::optional<std::string> terminated(std::string_view hash) {
  // A text of crypto_pwhash_STRBYTES bytes or more leaves no room for the NUL, so libsodium cannot
  // have made it.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return std::nullopt;
  return std::string(hash);
}

struct Cost {
  unsigned long long kib = 0;
  unsigned long long passes = 0;
};

// "$argon2id$v=19$m=19456,t=2,p=1$..." -> m and t.
std::optional<Cost> argon2id_cost(std::string_view hash) {
  constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
  if (!hash.starts_with(kPrefix)) return std::nullopt;
  hash.remove_prefix(kPrefix.size());
  Cost cost;
  const auto [after_m, ec_m] = std::from_chars(hash.data(), hash.data() + hash.size(), cost.kib);
  const std::string_view rest(after_m, hash.data() + hash.size() - after_m);
  if (ec_m != std::errc() || !rest.starts_with(",t=")) return std::nullopt;
  const auto [after_t, ec_t] = std::from_chars(rest.data() + 3, rest.data() + rest.size(), cost.passes);
  if (ec_t != std::errc() || after_t == rest.data() + 3) return std::nullopt;
  return cost;
}

}  // namespace

std::optional<std::string> hash_password(std::string_view password) {
  if (!sodium_ready()) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  if (::crypto_pwhash_str_alg(out, password.data(), password.size(), kPasswordOpsLimit, kPasswordMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool password_matches(std::string_view hash, std::string_view password) {
  const auto text = terminated(hash);
  if (!text || !sodium_ready()) return false;
  return ::crypto_pwhash_str_verify(text->c_str(), password.data(), password.size()) == 0;
}

bool hash_needs_remaking(std::string_view hash) {
  const auto text = terminated(hash);
  if (!text || !sodium_ready()) return true;
  const int differs = ::crypto_pwhash_str_needs_rehash(text->c_str(), kPasswordOpsLimit, kPasswordMemLimit);
  // Zero means the same cost as ours, a negative result a text libsodium cannot read.
  if (differs <= 0) return differs < 0;
  // libsodium also flags a dearer cost than ours: keep that one.
  const auto cost = argon2id_cost(hash);
  // The text counts memory in KiB and the limit is in bytes: m=19456 gives 19456 * 1024 =
  // 19922944, exactly the limit. Thus m=65536,t=2 is kept, while m=8192,t=4 is made again, its
  // extra passes not making up for less memory.
  return !cost || cost->kib * 1024 < kPasswordMemLimit || cost->passes < kPasswordOpsLimit;
}

}  // namespace users
