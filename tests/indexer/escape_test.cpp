// ESC during the scan: the index is that of the messages seen so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_screen.h"
#include "indexer/exit_status.h"
#include "tests/indexer/indexer_fixture.h"

namespace indexer_test {
namespace {

// Answers the run's key tests from a script: keys[i] is the key waiting at
// the i-th test (0: none); tests past the script find no key.
class ScriptedKeys : public console::TextScreen {
 public:
  explicit ScriptedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}
  bool key_waiting() override {
    const std::size_t at = tests_++;
    pending_ = at < keys_.size() ? keys_[at] : 0;
    return pending_ != 0;
  }
  int read_key() override { return pending_; }
  std::size_t key_tests() const { return tests_; }

 private:
  std::vector<int> keys_;
  std::size_t tests_ = 0;
  int pending_ = 0;
};

constexpr int kEsc = 27;
// A key test comes before every read, blank lines included.
const std::string kData = "one\n\ntwo\nthree\n";

TEST(Escape, IndexesTheMessagesReadBeforeIt) {
  const struct {
    const char* name;
    std::vector<int> keys;
    std::vector<long> positions;
  } cases[] = {
      {"before the first message", {kEsc}, {}},
      {"after the first message", {0, kEsc}, {0}},
      {"after a blank line", {0, 0, kEsc}, {0}},
      {"other keys are read and dropped", {'x', 'q', 13, kEsc}, {0, 5}},
      {"never", {}, {0, 5, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("x.glx"), "old index");
    write_file(dir.file("x.gld"), kData);
    ScriptedKeys screen(c.keys);
    EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitOk);
    EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(c.positions));
    EXPECT_EQ(row_text(screen.grid(), 10),
              std::string(25, ' ') + "Summary: " + std::to_string(c.positions.size()) + " messages indexed");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"x.gld", "x.glx"}));
  }
}

TEST(Escape, WhileCountingPastALimitKeepsTheIndexAndSaysTheCountIsIncomplete) {
  std::string data;
  std::vector<long> positions;
  for (int i = 0; i < 32692; ++i) {
    positions.push_back(2L * i);
    data += "a\n";
  }
  data += "b\nc\nd\n";
  std::vector<int> keys(32692 + 3, 0);
  keys.back() = kEsc;  // after two of the three messages past the limit

  TempDir dir;
  write_file(dir.file("x.gld"), data);
  ScriptedKeys screen(keys);
  EXPECT_EQ(run_indexer(screen, {"-s", dir.file("x")}), indexer::kExitLimit);
  EXPECT_EQ(read_file(dir.file("x.glx")), expected_index(positions));
  EXPECT_EQ(row_text(screen.grid(), 12).substr(0, 37), "At least 2 messages were left out of ");
}

}  // namespace
}  // namespace indexer_test
