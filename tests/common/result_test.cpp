// A result holds its value or the problem, never both.
#include "common/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using glidran::Problem;
using glidran::Result;

Result<int> parsed(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return Problem{"not a number: \"" + text + "\"", EINVAL};
  }
  return std::stoi(text);
}

TEST(Result, HoldsTheValueOrTheProblem) {
  const auto good = parsed("42");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);
  const auto bad = parsed("4x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.problem().message, "not a number: \"4x\"");
  EXPECT_EQ(bad.problem().error_number, EINVAL);
  // A value that could be taken for a problem's text is still a value.
  const Result<std::string> text(std::string("cannot write"));
  EXPECT_TRUE(text.ok());
  EXPECT_EQ(text->size(), 12u);
}

TEST(Result, OfNothingIsSuccessUnlessGivenAProblem) {
  const Result<void> done;
  EXPECT_TRUE(done.ok());
  const Result<void> failed = Problem{"disk full", ENOSPC};
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.problem().error_number, ENOSPC);
}

}  // namespace
