#include "term/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets the three locale variables for one test and puts them back after.
class LocaleEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnv, FirstSetVariableDecides) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    term::Charset expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, term::Charset::Cp437},
      {nullptr, nullptr, "en_US.UTF-8", term::Charset::Utf8},
      {nullptr, nullptr, "de_DE.utf8", term::Charset::Utf8},
      {nullptr, nullptr, "C", term::Charset::Cp437},
      {"C", nullptr, "en_US.UTF-8", term::Charset::Cp437},
      {"", "C.UTF-8", "C", term::Charset::Utf8},  // empty counts as unset
      {nullptr, "POSIX", "en_US.UTF-8", term::Charset::Cp437},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
    EXPECT_EQ(term::charset_from_locale(), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
