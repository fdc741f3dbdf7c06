// The caller's frames against what their line says: a slow line gets only
// the newest frame, a changed or small window a repaint that fits it.
#include <gtest/gtest.h>

#include "host/pbhost/caller/caller.h"

namespace pbhost {
namespace {

// Stands in for the line to a terminal. One send() adds one entry to writes, so the tests count
// frames by counting entries, and they set the other fields to decide what the Caller learns of
// its line.
class FakeLine : public Connection {
 public:
  std::optional<unsigned char> read_key(int) override { return std::nullopt; }
  bool ended() const override { return false; }
  // The view is copied into a string, because its bytes need not outlive the call.
  bool send(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  bool ready_for_frame() override { return ready; }
  std::optional<WindowSize> window_size() const override { return window; }
  // Asking also clears the flag, so one resized = true is reported once and the frames after it
  // are ordinary ones again.
  bool take_resize() override { return std::exchange(resized, false); }
  void tell_plain_mode(bool on) override { plain_told.push_back(on); }

  std::vector<std::string> writes;
  std::vector<bool> plain_told;
  bool ready = true;
  std::optional<WindowSize> window;
  bool resized = false;
};

CallerSettings settings() { return CallerSettings{true, {}, std::nullopt, term::Charset::Cp437}; }

// Reads sent_screen(), the picture of what has gone to the line, not what has been drawn since.
// Columns and rows count from 1, and at() takes the column first.
std::string row_text(const Caller& caller, int row, int cols) {
  std::string text;
  for (int col = 1; col <= cols; ++col) text += static_cast<char>(caller.sent_screen().grid().at(col, row).ch);
  return text;
}

bool has(const std::string& bytes, std::string_view what) { return bytes.find(what) != std::string::npos; }

TEST(CallerLine, ASlowLineGetsOnlyTheNewestFrameOnceItCanTakeOne) {
  FakeLine line;
  Caller caller(settings(), line);
  caller.text("one");
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 1u);
  line.ready = false;
  // Going back to column 1 makes "six" overwrite "two" in the same three cells, so a frame made
  // later has no trace of "two" left to send.
  caller.goto_xy(1, 1);
  caller.text("two");
  caller.send_frame();
  caller.goto_xy(1, 1);
  caller.text("six");
  caller.send_frame();
  // Two send_frame() calls on a line that isn't ready added no write. The drawing stays in the
  // Caller until a later send_frame() finds the line ready.
  EXPECT_EQ(line.writes.size(), 1u);
  line.ready = true;
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 2u);
  EXPECT_FALSE(has(line.writes[1], "two"));  // never sent: the frames merged
  EXPECT_EQ(row_text(caller, 1, 3), "six");
}

TEST(CallerLine, AChangedWindowAndARepaintSendTheWholeScreenAgain) {
  FakeLine line;
  Caller caller(settings(), line);
  caller.text("menu");
  caller.send_frame();
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 1u);  // nothing changed, nothing sent
  // Nothing is drawn between here and the next frame, so the resize alone must bring the clear and
  // the old text "menu".
  line.resized = true;
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 2u);
  EXPECT_TRUE(has(line.writes[1], "\x1b[2J"));
  EXPECT_TRUE(has(line.writes[1], "menu"));
  caller.repaint();
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 3u);
  EXPECT_TRUE(has(line.writes[2], "menu"));
}

TEST(CallerLine, ASmallWindowHasAutowrapOffUntilItGrowsOrTheCallEnds) {
  FakeLine line;
  // 60 by 20 is smaller than the 80 by 25 screen both ways, so the first frame has to switch
  // autowrap off (mode 7, reset with "l").
  line.window = WindowSize{60, 20};
  Caller caller(settings(), line);
  caller.text(std::string(80, 'x'));  // a full row: would wrap into the next in 60 columns
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 1u);
  EXPECT_TRUE(has(line.writes[0], "\x1b[?7l"));

  // 100 by 30 holds the whole screen, so this frame switches autowrap on again (mode 7, set with
  // "h").
  line.window = WindowSize{100, 30};
  line.resized = true;
  caller.send_frame();
  ASSERT_EQ(line.writes.size(), 2u);
  EXPECT_TRUE(has(line.writes[1], "\x1b[?7h"));

  // Wide enough at 80 columns but one row short of 25. The call then ends while the window is
  // small, and the last write must still carry the sequence that turns autowrap on.
  line.window = WindowSize{80, 24};
  line.resized = true;
  caller.send_frame();
  caller.finish();
  EXPECT_TRUE(has(line.writes.back(), "\x1b[?7h"));  // the terminal is left as it was
}

TEST(CallerLine, AWindowOfTheScreensSizeOrUnknownIsLeftAlone) {
  // Two windows are tried: one of unknown size and one of exactly 80 by 25. Neither may cause a
  // mode 7 sequence, on or off.
  for (const std::optional<WindowSize> window : {std::optional<WindowSize>{}, std::optional{WindowSize{80, 25}}}) {
    FakeLine line;
    line.window = window;
    Caller caller(settings(), line);
    caller.text("x");
    // No send_frame() comes before this, so finish() itself has to send the "x", and the drawing
    // and the ending share a single write.
    caller.finish();
    ASSERT_EQ(line.writes.size(), 1u);
    EXPECT_FALSE(has(line.writes[0], "\x1b[?7"));
  }
}

TEST(CallerLine, ThePlainModesChangesAreToldToTheLineBesideItsBytesOnlyWhenTheyChange) {
  FakeLine line;
  Caller caller(settings(), line);
  // A new caller is not in plain mode, so this call changes nothing and is not told. Of the four
  // calls only the second and the fourth change the mode, which gives {true, false}.
  caller.set_plain(false);
  caller.set_plain(true);
  caller.set_plain(true);
  caller.set_plain(false);
  EXPECT_EQ(line.plain_told, (std::vector<bool>{true, false}));
  EXPECT_TRUE(line.writes.empty());  // nothing in the terminal's stream
}

TEST(CallerLine, LessMotionIsTheCallersChoiceOrImpliedByPlainModeOrAScreenReader) {
  struct Case {
    bool chose, plain, screen_reader, less;
  };
  // The columns are chose, plain, screen_reader and the expected less, which is true as soon as
  // one of the first three is.
  const Case cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
      {false, false, true, true},   {false, true, true, true},
  };
  for (const auto& c : cases) {
    FakeLine line;
    Caller caller(settings(), line);
    caller.set_less_motion(c.chose);
    caller.set_plain(c.plain);
    caller.set_screen_reader(c.screen_reader);
    EXPECT_EQ(caller.less_motion(), c.less) << c.chose << c.plain << c.screen_reader;
    // Plain mode or a screen reader turns less_motion() on without touching the caller's own
    // choice: in the third case less_motion() is true while chose_less_motion() stays false.
    EXPECT_EQ(caller.chose_less_motion(), c.chose);  // what an account would keep
  }
}

}  // namespace
}  // namespace pbhost
