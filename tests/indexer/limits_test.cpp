// The format's limits and the failures that must leave the old index alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

// The rows joined by blanks, so that a text wrapped at a blank reads whole.
std::string screen_text(const console::TextScreen& screen) {
  std::string text;
  for (int row = 1; row <= term::kRows; ++row) text += row_text(screen.grid(), row) + " ";
  return text;
}

TEST(Limits, IndexStopsBeforeTheFirstMessageBeyondByte65535) {
  std::string data;
  std::vector<long> positions;
  for (int i = 0; i < 655; ++i) {
    positions.push_back(static_cast<long>(data.size()));
    data += std::string(99, 'p') + "\n";
  }
  positions.push_back(static_cast<long>(data.size()));
  data += std::string(34, 'q') + "\n";
  positions.push_back(static_cast<long>(data.size()));
  ASSERT_EQ(data.size(), 65535u);
  data += "last\n\nafter one\n\nafter two\n";

  TempDir dir;
  write_file(dir.file("x.gld"), data);
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitLimit);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(positions));
  const std::string text = screen_text(screen);
  EXPECT_NE(text.find("Summary: 657 messages indexed"), std::string::npos) << text;
  EXPECT_NE(text.find("Message #658 starts beyond byte 65535"), std::string::npos) << text;
  EXPECT_NE(text.find("2 messages were left out"), std::string::npos) << text;
}

TEST(Limits, IndexHoldsAtMost32692Messages) {
  std::string data;
  std::vector<long> positions;
  for (int i = 0; i < 32693; ++i) {
    if (i < 32692) positions.push_back(2L * i);
    data += "a\n";
  }
  TempDir dir;
  write_file(dir.file("x.gld"), data);
  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitLimit);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(positions));
  const std::string text = screen_text(screen);
  EXPECT_NE(text.find("Summary: 32692 messages indexed"), std::string::npos) << text;
  EXPECT_NE(text.find("Message #32693 would pass the 32692 messages"), std::string::npos) << text;
  EXPECT_NE(text.find("1 message was left out"), std::string::npos) << text;
}

struct FailureCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::string expectedMessage;  // %D stands for the scratch directory
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const std::string kOldIndex = "an old index that must survive";

const FailureCase kFailures[] = {
    {"DataFileMissing", [](const TempDir& d) { write_file(d.file("x.glx"), kOldIndex); },
     "Cannot open the data file %D/x.gld: " + std::string(std::strerror(ENOENT))},
    {"IndexPathIsADirectory",
     [](const TempDir& d) {
       write_file(d.file("x.gld"), "a message\n");
       std::filesystem::create_directory(d.file("x.glx"));
       write_file(d.file("x.glx/inside"), kOldIndex);
     },
     "Cannot create the index file %D/x.glx: " + std::string(std::strerror(EISDIR))},
    {"IndexPathIsAPipe",
     [](const TempDir& d) {
       write_file(d.file("x.gld"), "a message\n");
       ASSERT_EQ(::mkfifo(d.file("x.glx").c_str(), 0644), 0);
     },
     "Cannot create the index file %D/x.glx: not a regular file"},
};

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, SaysWhyAndKeepsTheOldIndex) {
  const FailureCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  const auto before = dir.entries();
  const std::string insideBefore = file_exists(dir.file("x.glx/inside")) ? read_file(dir.file("x.glx/inside")) : "";

  console::TextScreen screen;
  EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitFailure);

  std::string message = c.expectedMessage;
  message.replace(message.find("%D"), 2, dir.path());
  EXPECT_NE(screen_text(screen).find(message), std::string::npos) << screen_text(screen);
  EXPECT_EQ(screen.grid().at(1, 1).attr, 0x0C);
  EXPECT_EQ(dir.entries(), before) << "no temporary file may stay behind";
  if (std::filesystem::is_regular_file(dir.file("x.glx"))) {
    EXPECT_EQ(read_file(dir.file("x.glx")), kOldIndex);
  }
  if (!insideBefore.empty()) {
    EXPECT_EQ(read_file(dir.file("x.glx/inside")), insideBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Failure, testing::ValuesIn(kFailures),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(IndexFile, LinkToTheIndexStaysALinkAndItsTargetIsRewritten) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("shared"));
  write_file(dir.file("shared/real.glx"), kOldIndex);
  std::filesystem::create_symlink("shared/real.glx", dir.file("x.glx"));
  write_file(dir.file("x.gld"), "one\ntwo\n");
  console::TextScreen screen;
  ASSERT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("x.glx")));
  EXPECT_EQ(read_file(dir.file("shared/real.glx")), expected_index({0, 4}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"shared", "x.gld", "x.glx"}));
}

TEST(IndexFile, NewIndexKeepsTheOldOnesPermissions) {
  TempDir dir;
  write_file(dir.file("x.glx"), kOldIndex);
  ASSERT_EQ(::chmod(dir.file("x.glx").c_str(), 0640), 0);
  write_file(dir.file("x.gld"), "one\n");
  console::TextScreen screen;
  ASSERT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("x.glx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace indexer_test
