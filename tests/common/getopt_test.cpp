#include "common/getopt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using glidran::getopt;

constexpr const char* kOpts = "d:D:s:S:r:R:hHcCvV";

std::string captured;
void capture(const char* text) { captured += text; }

// Owns mutable copies of the arguments, as a real argv would be.
class Args {
 public:
  explicit Args(std::vector<std::string> args) : storage_(std::move(args)) {
    for (auto& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  std::int16_t argc() const { return static_cast<std::int16_t>(storage_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

class GetoptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glidran::getopt_reset();
    glidran::set_getopt_sink(capture);
    captured.clear();
  }
  void TearDown() override {
    glidran::set_getopt_sink(nullptr);
    glidran::getopt_reset();
  }
};

struct Step {
  int ret;
  const char* arg;  // expected optarg; nullptr means optarg must be null
};

struct ScanCase {
  const char* name;
  std::vector<std::string> args;  // without argv[0]
  std::vector<Step> steps;        // the last one returns -1
  int optindAfter;
  std::string messages;
};

const std::vector<ScanCase> kScanCases = {
    {"slash_is_dash", {"/h"}, {{'h', nullptr}, {-1, nullptr}}, 2, ""},
    {"bundled", {"-hv"}, {{'h', nullptr}, {'v', nullptr}, {-1, nullptr}}, 2, ""},
    {"case_matters", {"-H", "/c"}, {{'H', nullptr}, {'c', nullptr}, {-1, nullptr}}, 3, ""},
    {"unknown_drops_rest_of_element",
     {"-xv", "-h"},
     {{'?', nullptr}, {'h', nullptr}, {-1, nullptr}},
     3,
     "prog: unknown option -- 'x'\n"},
    {"colon_is_unknown", {"-:"}, {{'?', nullptr}, {-1, nullptr}}, 2, "prog: unknown option -- ':'\n"},
    {"arg_attached", {"-d2"}, {{'d', "2"}, {-1, nullptr}}, 2, ""},
    {"arg_separate", {"-d", "2"}, {{'d', "2"}, {-1, nullptr}}, 3, ""},
    {"arg_taken_whatever_it_begins_with", {"-s", "-d"}, {{'s', "-d"}, {-1, nullptr}}, 3, ""},
    {"arg_after_bundled_flag",
     {"-hd2", "/vs", "x"},
     {{'h', nullptr}, {'d', "2"}, {'v', nullptr}, {'s', "x"}, {-1, nullptr}},
     4,
     ""},
    {"missing_arg",
     {"-h", "-s"},
     {{'h', nullptr}, {':', nullptr}, {-1, nullptr}},
     3,
     "prog: option requires an argument -- 's'\n"},
    {"lone_dash_not_consumed", {"-", "-h"}, {{-1, nullptr}}, 1, ""},
    {"lone_slash_not_consumed", {"/"}, {{-1, nullptr}}, 1, ""},
    {"double_dash_consumed", {"-h", "--", "-v"}, {{'h', nullptr}, {-1, nullptr}}, 3, ""},
    {"non_option_stops", {"-h", "file", "-v"}, {{'h', nullptr}, {-1, nullptr}}, 2, ""},
    {"no_arguments", {}, {{-1, nullptr}}, 1, ""},
};

TEST_F(GetoptTest, ScansEachCase) {
  for (const auto& c : kScanCases) {
    SCOPED_TRACE(c.name);
    glidran::getopt_reset();
    captured.clear();
    std::vector<std::string> all{"prog"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    Args args(all);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const int ret = getopt(args.argc(), args.argv(), kOpts);
      EXPECT_EQ(ret, c.steps[i].ret);
      if (ret != -1 && ret != '?' && ret != ':') {
        EXPECT_EQ(glidran::optopt, ret);
        if (c.steps[i].arg == nullptr) {
          EXPECT_EQ(glidran::optarg, nullptr);
        } else {
          ASSERT_NE(glidran::optarg, nullptr);
          EXPECT_STREQ(glidran::optarg, c.steps[i].arg);
        }
      }
    }
    EXPECT_EQ(glidran::optind, c.optindAfter);
    EXPECT_EQ(captured, c.messages);
  }
}

TEST_F(GetoptTest, ErrorsSetOptoptToTheOffendingCharacter) {
  Args args({"prog", "-x", "-s"});
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), '?');
  EXPECT_EQ(glidran::optopt, 'x');
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), ':');
  EXPECT_EQ(glidran::optopt, 's');
}

TEST_F(GetoptTest, OpterrZeroReturnsTheSameButPrintsNothing) {
  glidran::opterr = 0;
  Args args({"prog", "-xh", "-s"});
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), '?');
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), ':');
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), -1);
  EXPECT_EQ(captured, "");
}

TEST_F(GetoptTest, MessageShowsProgramPathLowerCasedInPlace) {
  Args args({"C:\\BBS\\PROG.EXE", "-q"});
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), '?');
  EXPECT_EQ(captured, "c:\\bbs\\prog.exe: unknown option -- 'q'\n");
  EXPECT_STREQ(args.argv()[0], "c:\\bbs\\prog.exe");
}

TEST_F(GetoptTest, PathStaysAsTypedWhenNothingIsReported) {
  Args args({"C:\\PROG.EXE", "-h"});
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), 'h');
  EXPECT_STREQ(args.argv()[0], "C:\\PROG.EXE");
}

TEST_F(GetoptTest, LongBundleOfFlagsIsScannedToItsEnd) {
  std::string bundle = "-" + std::string(300, 'h') + "v";
  Args args({"prog", bundle});
  int flags = 0;
  int ret;
  while ((ret = getopt(args.argc(), args.argv(), kOpts)) == 'h') ++flags;
  EXPECT_EQ(flags, 300);
  EXPECT_EQ(ret, 'v');
  EXPECT_EQ(getopt(args.argc(), args.argv(), kOpts), -1);
}

TEST_F(GetoptTest, ResetRestoresTheStartState) {
  Args first({"prog", "-hv", "-q"});
  EXPECT_EQ(getopt(first.argc(), first.argv(), kOpts), 'h');  // stops inside the element
  glidran::opterr = 0;
  glidran::getopt_reset();
  EXPECT_EQ(glidran::optind, 1);
  EXPECT_EQ(glidran::optopt, 0);
  EXPECT_EQ(glidran::optarg, nullptr);
  EXPECT_EQ(glidran::opterr, 1);
  Args second({"prog", "-sy"});
  EXPECT_EQ(getopt(second.argc(), second.argv(), kOpts), 's');
  EXPECT_STREQ(glidran::optarg, "y");
}

}  // namespace
