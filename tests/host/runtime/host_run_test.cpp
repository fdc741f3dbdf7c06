// The host with a PEX module in this process: what a run leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/pbhost/runtime/host.h"
#include "host/pbhost/runtime/pex_run.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

// A caller who types nothing; every write is kept.
class RecordingLine : public Connection {
 public:
  // No key comes whatever the timeout passed in, and ended() is true from the start, so a
  // "waitkey" run on this line cannot hang the test.
  std::optional<unsigned char> read_key(int) override { return std::nullopt; }
  bool ended() const override { return true; }
  bool send(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  void tell_plain_mode(bool on) override { plain_told.push_back(on); }
  std::vector<std::string> writes;
  std::vector<bool> plain_told;
};

// The iterator that walks /proc/self/fd has a descriptor of its own open and counts it too. That
// adds the same to each call, so two results can be compared, but neither is the exact number.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class HostRunTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not the order written here. The caller takes
  // line, and the host takes caller, trace, drives and the path of dir, so caller and host must
  // stay declared below them.
  explicit HostRunTest(std::vector<ScriptedKeys> keys = {})
      : caller(CallerSettings{true, std::move(keys), std::nullopt, term::Charset::Cp437}, line),
        host(caller, trace, drives, HostData{1, 1, dir.str() + "/"}) {}

  RunResult run(const std::vector<std::string>& ops) { return run_pex(host, built("host_fixture.pex"), ops); }

  TempDir dir;
  RecordingLine line;
  Trace trace;
  dos::DriveTable drives;
  Caller caller;
  Host host;
};

TEST_F(HostRunTest, FilesAndMemoryThePexLeavesAreClosedAndFreedHoweverItEnds) {
  host_test::write_file(dir / "data.txt", "line\n");
  const std::string data = dir / "DATA.TXT";  // found without regard to case
  const std::string created = dir / "new.txt";
  for (const char* last : {"return:0", "exit", "deep-exit:4", "waitkey"}) {
    SCOPED_TRACE(last);
    // Counted anew for each ending, so that a descriptor left by one round is not blamed on the
    // next.
    const std::size_t descriptors = open_descriptors();
    const auto result =
        run({"open:" + data + ":rt", "open:" + data + ":rb", "open:" + created + ":w", "malloc:100", "malloc:0", last});
    // With "waitkey" last there is no key to be had, so the run may end in several ways. Only
    // Failed is ruled out, since then the files might never have been opened and the counts below
    // would prove nothing.
    EXPECT_NE(result.end, RunEnd::Failed) << result.error;
    EXPECT_EQ(host.open_file_count(), 0u);
    EXPECT_EQ(host.live_block_count(), 0u);
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(HostRunTest, EachRunGetsAFreshModuleEvenWhenTheOldOneStaysLoaded) {
  // Globals such as the option scanner's state must start anew every run.
  for (const char* module : {"host_fixture.pex", "host_fixture_resident.pex"}) {
    SCOPED_TRACE(module);
    // Starts the second module on an empty screen, or its output would not begin at column 1 of
    // row 1.
    caller.text("\f");
    for (int run = 0; run < 3; ++run) {
      const auto result = run_pex(host, built(module), {"runs"});
      ASSERT_EQ(result.end, RunEnd::Returned) << result.error;
    }
    caller.send_frame();
    std::string row;
    // Three runs print five characters each, "run 1", with nothing between them, which fills
    // columns 1 to 15.
    for (int col = 1; col <= 15; ++col) row += static_cast<char>(caller.sent_screen().grid().at(col, 1).ch);
    // A module that kept its globals would count on and give "run 1run 2run 3".
    EXPECT_EQ(row, "run 1run 1run 1");
  }
}

TEST_F(HostRunTest, APexThatRunsPlainByItsOwnSettingMakesTheCallerPlainAndTheLineIsTold) {
  ASSERT_EQ(run({"plain", "print:x"}).end, RunEnd::Returned);
  EXPECT_TRUE(caller.plain());
  // One entry means the line was told once, not at every print.
  EXPECT_EQ(line.plain_told, std::vector<bool>{true});
}

TEST_F(HostRunTest, FramesGoOutAtPausesAndBeforeKeyWaitsOneWriteEach) {
  run({"print:a", "print:b", "pause:10", "print:c", "pause:10", "pause:10", "print:d"});
  // "a" and "b" wait for the first pause and go out together, and "c" goes at the second. "d" has
  // no pause after it and is still unsent when the run ends.
  EXPECT_EQ(line.writes.size(), 2u);  // the third pause has nothing new to send
  caller.finish();
  EXPECT_EQ(line.writes.size(), 3u);
  EXPECT_NE(line.writes.back().find('d'), std::string::npos);
}

class HostRunWithKeysTest : public HostRunTest {
 protected:
  // One scripted key, so that "waitkey" can return and the run reaches its last print.
  HostRunWithKeysTest() : HostRunTest({{500, "k"}}) {}
};

TEST_F(HostRunWithKeysTest, TheScreenIsSentBeforeWaitingForAKey) {
  const auto result = run({"print:waiting", "waitkey", "print:done"});
  EXPECT_EQ(result.end, RunEnd::Returned);
  // The wait itself caused this write. "done" was printed after the key and stays unsent, because
  // nothing here calls finish().
  ASSERT_EQ(line.writes.size(), 1u);
  EXPECT_NE(line.writes[0].find("waiting"), std::string::npos);
  EXPECT_EQ(line.writes[0].find("done"), std::string::npos);
}

}  // namespace
}  // namespace pbhost
