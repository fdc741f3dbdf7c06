/*
 * Checks hashing, verifying and the decision to remake a hash, using hashes from `hash_password`
 * and others made directly with libsodium at chosen costs.
 */
#include "users/password_hash.h"

#include <sodium.h>

#include <gtest/gtest.h>

namespace {

TEST(PasswordHash, VerifiesOnlyTheSamePasswordAtTheBoardsCost) {
  const auto hash = users::hash_password("correct horse");
  ASSERT_TRUE(hash);
  // The m field counts KiB: 19456 is 19 MiB, with two passes.
  EXPECT_TRUE(hash->starts_with("$argon2id$v=19$m=19456,t=2,")) << *hash;
  EXPECT_EQ(hash->find("correct"), std::string::npos);
  EXPECT_TRUE(users::password_matches(*hash, "correct horse"));
  EXPECT_FALSE(users::password_matches(*hash, "correct horsE"));
  EXPECT_FALSE(users::password_matches(*hash, ""));
  EXPECT_FALSE(users::password_matches("", "correct horse"));
  EXPECT_FALSE(users::password_matches("not a hash", "correct horse"));
  EXPECT_FALSE(users::hash_needs_remaking(*hash));
  // Same password, a new salt.
  EXPECT_NE(*users::hash_password("correct horse"), *hash);
}

TEST(PasswordHash, ACheaperHashIsRemadeADearerOneKept) {
  char cheap[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(cheap, "pw", 2, 1, 8u << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
  // 8 MiB is m=8192 at one pass, both below the board's 19456 and 2, yet the password still
  // matches.
  EXPECT_TRUE(users::hash_needs_remaking(cheap));
  EXPECT_TRUE(users::password_matches(cheap, "pw"));
  char dear[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(dear, "pw", 2, 3, 32u << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
  // 32 MiB is m=32768 at three passes, above the board's cost.
  EXPECT_FALSE(users::hash_needs_remaking(dear));
  char argon2i[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(argon2i, "pw", 2, 3, 32u << 20, crypto_pwhash_ALG_ARGON2I13), 0);
  // The cost equals that of `dear`, so the algorithm alone decides here.
  EXPECT_TRUE(users::hash_needs_remaking(argon2i));
  EXPECT_TRUE(users::hash_needs_remaking("plain text password"));
}

}  // namespace
