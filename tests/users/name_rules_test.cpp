/*
 * Pins which strings `name_problem` and `password_problem` accept, by returning an empty text, and
 * which spellings `name_key` folds together. The rules work on bytes, so CP437 letters appear as
 * hex escapes. The cases share no state and may run in any order.
 */
#include "users/name_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(NameRules, NamesThatAreAndAreNotAccounts) {
  // The NUL case passes its length, 9, because a plain literal would end at "Ann", which is a good
  // name.
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"A", true},
      {std::string(35, 'x'), true},
      {"\x8Enn \x99sterberg", true},  // CP437 letters above 0x7F
      {"Robert'); DROP TABLE users;--", true},
      {"", false},
      {std::string(36, 'x'), false},
      {" Ann", false},
      {"Ann ", false},
      {"Ann\tSmith", false},
      {std::string("Ann\0Smith", 9), false},
      {"Ann\x7F", false},
      {"Ann\x1b[2J", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(users::name_problem(c.name).empty(), c.ok) << c.name;
  }
}

TEST(NameRules, CaseIsFoldedForAsciiAndCp437Letters) {
  EXPECT_EQ(users::name_key("aNN sMITH"), users::name_key("Ann Smith"));
  EXPECT_EQ(users::name_key("\x8ENN"), users::name_key("\x84nn"));  // Ä and ä
  EXPECT_EQ(users::name_key("\x99"), users::name_key("\x94"));      // Ö and ö
  EXPECT_NE(users::name_key("Ann"), users::name_key("Anne"));
  EXPECT_NE(users::name_key("\xE1"), users::name_key("ss"));  // ß stays itself
}

TEST(NameRules, PasswordsAreEightTo128AndNotTheName) {
  EXPECT_TRUE(users::password_problem("correct horse", "Ann").empty());
  EXPECT_TRUE(users::password_problem(std::string(128, 'p'), "Ann").empty());
  EXPECT_FALSE(users::password_problem("seven77", "Ann").empty());
  EXPECT_FALSE(users::password_problem(std::string(129, 'p'), "Ann").empty());
  // Both sides go through `name_key`, so a change of case does not make the name a password.
  EXPECT_FALSE(users::password_problem("aNN sMITH", "Ann Smith").empty());
}

}  // namespace
