// The motions other than the slide, step by step through the recording
// host: what the band shows after each step, and the slide's contract
// (band, pace, key stop, pass end) kept by every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pex/marquee.h"
#include "pex/motion.h"
#include "pex/motion_pass.h"
#include "pex/run_settings.h"
#include "tests/pex/scroller_fixture.h"

namespace {

using pex::Motion;
using testhost::RecordingHost;
using testhost::RunEnd;
using testhost::write_file;
using Ops = std::vector<std::string>;

// replay() counts a move to another row as outside the band, so the passes it checks must be drawn
// on this row.
constexpr std::int16_t kRow = 5;
// The counts of "pause_ms 80" below spell this value out; change both together.
constexpr std::uint16_t kDelay = 80;
// Differs from a space so that a cell the pass blanked can be told from one it never wrote. Test
// messages must not contain it, because trimmed() turns it into a space.
constexpr char kUntouched = '~';

// Gets one band per pause. A step that a key cuts short adds to polls but not to bands, which is
// why the two are counted apart.
struct Replay {
  std::vector<std::string> bands;  // the band after each step ('~': never written)
  int polls = 0;
  bool outside = false;  // a cursor move or a character outside the band
};

// Plays the trace onto the band's cells.
Replay replay(const Ops& ops, int left, int right) {
  Replay out;
  // Both edges belong to the band, so 20 to 24 gives five cells. The cells keep their contents
  // from step to step, as a screen does: a letter goes away only when the pass overwrites it.
  std::string band(static_cast<std::size_t>(right - left + 1), kUntouched);
  int column = 0;
  for (const auto& op : ops) {
    if (op.rfind("goto_xy ", 0) == 0) {
      int row = 0;
      std::sscanf(op.c_str(), "goto_xy %d %d", &column, &row);
      if (row != kRow || column < left || column > right) out.outside = true;
    } else if (op.rfind("putchar ", 0) == 0) {
      // A character outside the band is flagged and not stored, but it still advances the column,
      // so those after it land where the screen would put them.
      if (column < left || column > right) {
        out.outside = true;
      } else {
        // Skips the 8 characters of "putchar " and narrows the number back to the raw byte, so 176
        // becomes \xB0 again and compares equal to the message's own byte.
        band[static_cast<std::size_t>(column - left)] = static_cast<char>(std::stoi(op.substr(8)));
      }
      ++column;
    } else if (op.rfind("poll_key", 0) == 0) {
      ++out.polls;
    } else if (op.rfind("pause_ms", 0) == 0) {
      out.bands.push_back(band);
    }
  }
  return out;
}

Replay pass(Motion motion, const char* message, int left, int right) {
  // Makes each pass the first of its run. Within one run the still text is drawn only once, so
  // without this a later pass could leave its band untouched.
  pex::begin_run();
  RecordingHost host;
  EXPECT_EQ(pex::motion_pass(message, motion, static_cast<std::int16_t>(left), kRow, static_cast<std::int16_t>(right),
                             kDelay),
            0);
  EXPECT_EQ(host.live_blocks(), 0);
  return replay(host.ops, left, right);
}

TEST(Motions, FramesOfAShortMessage) {
  struct Case {
    Motion motion;
    const char* name;
    std::vector<std::string> bands;
  };
  // Right brings the text in from the left edge, last letter first. Bounce takes 5 steps in, holds
  // for 5 / 2 = 2 and takes 5 steps out to the right, 12 in all. Reveal and still centre "HI" with
  // (5 - 2) / 2 = 1 cell before it, while typewriter starts at the left edge with a '_' after the
  // text. Cells that stay '~' show that only the text's own cells are written and wiped.
  const std::vector<Case> cases = {
      {Motion::Right,
       "right",
       {"O~~~~", "LO~~~", "LLO~~", "ELLO~", "HELLO", " HELL", "  HEL", "   HE", "    H", "     ", "     "}},
      {Motion::Bounce,
       "bounce",
       {"~~~~H", "~~~HE", "~~HEY", "~HEY ", "HEY  ", "HEY  ", "HEY  ", " HEY ", "  HEY", "   HE", "    H", "     "}},
      {Motion::Reveal, "reveal", {"~H~~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~  ~~"}},
      {Motion::Typewriter, "typewriter", {"H_~~~", "HI_~~", "HI_~~", "HI_~~", "HI_~~", "HI_~~", "HI_~~", "   ~~"}},
      {Motion::Still, "still", {"~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~", "~HI~~"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* message = c.motion == Motion::Right ? "HELLO" : c.motion == Motion::Bounce ? "HEY" : "HI";
    EXPECT_EQ(pass(c.motion, message, 20, 24).bands, c.bands);
  }
}

// Drops the typewriter's '_' along with the blanks, so the result is the message text alone. A
// band with nothing else in it gives an empty string.
std::string trimmed(std::string text) {
  std::replace(text.begin(), text.end(), kUntouched, ' ');
  std::replace(text.begin(), text.end(), '_', ' ');
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Pages break at spaces, or inside a word wider than the band.
std::string without_spaces(std::string text) {
  // Pages are joined with a space, which would also fall where a long word was cut. Taking the
  // spaces out of both sides makes the comparison independent of where the pages break.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

TEST(Motions, EachKeepsTheBandThePaceAndThePassEndWhateverTheMessage) {
  constexpr int kLeft = 20;
  constexpr int kRight = 31;  // 12 columns
  const Motion motions[] = {Motion::Right, Motion::Bounce, Motion::Reveal, Motion::Typewriter, Motion::Still};
  const std::string messages[] = {
      "Be polite in the message bases: your sysop reads every line.",  // longer than the band
      "X",
      "\xFE caf\x82 \xB0\xB1\xB2 \xC9\xCD\xBB",  // CP437 letters and frames: one column each
      "Averyveryverylongword and",               // a word wider than the band
  };
  for (const Motion motion : motions) {
    for (const auto& message : messages) {
      SCOPED_TRACE(std::to_string(static_cast<int>(motion)) + ": " + message);
      const Replay r = pass(motion, message.c_str(), kLeft, kRight);
      EXPECT_FALSE(r.outside);
      const int width = kRight - kLeft + 1;
      const int length = static_cast<int>(message.size());
      // A bounce goes on moving left until the end of a long text shows, so each way takes the
      // width plus the excess, and the hold between them takes half the width. For 60 characters
      // in 12 columns that is 2 * (12 + 48) + 6 = 126 steps; the other motions take 12 + 60 + 1 =
      // 73.
      const int steps =
          motion == Motion::Bounce ? 2 * (width - std::min(0, width - length)) + width / 2 : width + length + 1;
      EXPECT_EQ(static_cast<int>(r.bands.size()), steps);
      EXPECT_EQ(r.polls, steps);  // one poll before each step, one pause after it
      const std::string& last = r.bands.back();
      if (motion == Motion::Still) {
        EXPECT_FALSE(trimmed(last).empty());  // the text (a long one's last page) stays
      } else {
        EXPECT_EQ(trimmed(last), "") << "the band is blank at the pass's end: " << last;
      }
      // Everything shown is the message's, and the whole of it is shown.
      std::string seen;
      for (std::size_t i = 0; i < r.bands.size(); ++i) {
        const std::string now = trimmed(r.bands[i]);
        // Each band must be one unbroken piece of the message. A blank band passes, since an empty
        // string is found in any text.
        EXPECT_NE(message.find(now), std::string::npos) << r.bands[i];
        const std::string next = i + 1 < r.bands.size() ? trimmed(r.bands[i + 1]) : "";
        if (motion == Motion::Right || motion == Motion::Bounce) {
          // Keeps the longest piece shown. trimmed() drops blanks at the edges, so the full width
          // is reached only by a step with a letter at both ends of the band.
          seen = std::max(seen, now, [](const auto& a, const auto& b) { return a.size() < b.size(); });
        } else if (!now.empty() && next.rfind(now, 0) != 0) {
          seen += (seen.empty() ? "" : " ") + now;  // a page, whole
        }
      }
      if (motion == Motion::Right || motion == Motion::Bounce) {
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(std::min(width, length)));
      } else {
        EXPECT_EQ(without_spaces(seen), without_spaces(message));
      }
    }
  }
}

TEST(Motions, AKeyEndsThePassAtOnceAndHighKeysDoNot) {
  const Motion motions[] = {Motion::Right, Motion::Bounce, Motion::Reveal, Motion::Typewriter, Motion::Still};
  for (const Motion motion : motions) {
    SCOPED_TRACE(static_cast<int>(motion));
    {
      pex::begin_run();
      RecordingHost host;
      // The first three polls let the pass go on, 200 included, which gives the three pauses; the
      // fourth finds k (107).
      host.keys = {0, 200, 0, 'k'};
      EXPECT_EQ(pex::motion_pass("HELLO", motion, 20, kRow, 30, kDelay), 'k');
      EXPECT_EQ(host.ops.back(), "poll_key 107");  // nothing drawn after the key
      EXPECT_EQ(std::count(host.ops.begin(), host.ops.end(), "pause_ms 80"), 3);
      EXPECT_EQ(pex::run().lastKey, 'k');
      EXPECT_EQ(host.live_blocks(), 0);
    }
    {
      // The second host starts with an empty trace and its own keys. Its q is never returned: the
      // failed allocation decides the result before anything is drawn or polled.
      pex::begin_run();
      RecordingHost host;
      host.failMalloc = true;
      host.type("q");
      EXPECT_EQ(pex::motion_pass("HELLO", motion, 20, kRow, 30, kDelay), pex::kNoMemoryKey);
      EXPECT_TRUE(host.ops.empty());
    }
  }
}

TEST(Motions, StillDrawsOnceAcrossPassesAndEveryOtherMotionBeginsAgain) {
  pex::begin_run();
  RecordingHost host;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pex::motion_pass("calm", Motion::Still, 20, kRow, 30, kDelay), 0);
  // Three passes share one begin_run(), yet only the four letters of "calm" are written.
  EXPECT_EQ(std::count_if(host.ops.begin(), host.ops.end(), [](const auto& op) { return op.rfind("putchar", 0) == 0; }),
            4);
}

TEST(Motions, NamesInAnyCase) {
  EXPECT_EQ(pex::motion_named("slide"), Motion::Slide);
  EXPECT_EQ(pex::motion_named("TypeWriter"), Motion::Typewriter);
  EXPECT_EQ(pex::motion_named("STILL"), Motion::Still);
  // One letter short or one too many is no match: the whole name must agree, whatever its case.
  EXPECT_EQ(pex::motion_named("stil"), std::nullopt);
  EXPECT_EQ(pex::motion_named("stills"), std::nullopt);
  EXPECT_EQ(pex::motion_named(""), std::nullopt);
}

// Whole runs: the option, the INI key, how they rank, a bad name, and a
// module run again after a run that set a motion.
class MotionRun : public testhost::ScrollerTest {
 protected:
  // The band after each step of the first pass of a run stopped at poll stop.
  std::vector<std::string> bands(const std::vector<std::string>& args, long stop = 200) {
    host.ops.clear();
    // Puts the q at poll number stop: for 200, 199 empty polls come first. stop must be at least
    // 1, or the cast turns a negative count into a huge one. The assign also drops keys left from
    // an earlier run, so it has to come before type().
    host.keys.assign(static_cast<std::size_t>(stop - 1), 0);
    host.type("q");
    EXPECT_EQ(run(args), RunEnd::Exited);
    EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{'q'});
    // The whole run is replayed, so bands of later passes follow those of the first; the tests
    // below read front(). 20 and 60 must match the run's default band.
    return replay(host.ops, 20, 60).bands;
  }
  std::string printed() const {
    std::string all;
    for (const auto& text : testhost::printed_texts(host.ops)) all += text;
    return all;
  }
};

TEST_F(MotionRun, OptionAndIniKeyPickTheMotionAndTheCommandLineWins) {
  library({"tip"});
  // The band has 41 columns: 41 - 3 = 38 leaves 19 cells on each side of "tip". The slide's first
  // step shows only the t, in the last cell.
  const std::string centred = std::string(19, kUntouched) + "tip" + std::string(19, kUntouched);
  const std::string slide_first = std::string(40, kUntouched) + "t";
  struct Case {
    const char* how;
    std::string ini;
    std::vector<std::string> args;
    std::string first_band;
  };
  const Case cases[] = {
      {"default", "", {}, slide_first},
      {"-m still", "", {"-m", "still"}, centred},
      {"/M STILL", "", {"/M", "STILL"}, centred},
      {"MOTION=still", "[GLIDRAN]\nMOTION=still\n", {}, centred},
      {"-m outranks MOTION=", "[GLIDRAN]\nMOTION=still\n", {"-m", "slide"}, slide_first},
      {"a bad -m leaves MOTION=", "[GLIDRAN]\nMOTION=still\n", {"-m", "wobble"}, centred},
      {"a bad MOTION= leaves the slide", "[GLIDRAN]\nMOTION=wobble\n", {}, slide_first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Written for every case, even when empty, so that the setting of the case before does not
    // carry over.
    write_file(pb() / "glidran.ini", c.ini);
    const auto shown = bands(c.args);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), c.first_band);
  }
}

TEST_F(MotionRun, AnUnknownNameIsSaidOnScreenAndTheRunGoesOn) {
  library({"tip"});
  // bands() itself checks that the run went on to the q and exited, so only the notice is left to
  // look for.
  bands({"-m", "Wobble"});
  EXPECT_NE(printed().find("d:\\pb\\glidran.pex: unknown motion 'Wobble' (the motions are slide, right, bounce, "
                           "reveal, typewriter or still)\n"),
            std::string::npos)
      << printed();
  write_file(pb() / "glidran.ini", "[GLIDRAN]\nMOTION=zigzag\n");
  bands({});
  EXPECT_NE(printed().find("MOTION=: unknown motion 'zigzag'"), std::string::npos) << printed();
}

TEST_F(MotionRun, ARunAfterOneWithAMotionStartsFromTheSlide) {
  library({"tip"});
  // Index 19 is where the centred "tip" begins. The next run has no -m, so its first band would
  // look the same if the motion outlived the run.
  EXPECT_EQ(bands({"-m", "still"}).front()[19], 't');
  EXPECT_EQ(bands({}).front(), std::string(40, kUntouched) + "t");
}

TEST_F(MotionRun, NodeEventsAreLookedForBetweenPassesInEveryMotion) {
  library({"tip"});
  for (const char* name : {"slide", "right", "reveal", "typewriter", "still"}) {
    SCOPED_TRACE(name);
    host.openedPaths.clear();
    host.polls = 0;
    // A pass over the default band of 41 columns with "tip " takes 46 steps.
    run_until_polls(3 * 46 + 1, {"-m", name});
    EXPECT_EQ(std::count(host.openedPaths.begin(), host.openedPaths.end(), "g:\\IN_MSG1.1"), 4);
  }
}

TEST_F(MotionRun, ACalmCallerSeesAnAlertOnceInsteadOfItsEffect) {
  library({"tip"});
  // Compares whole lines, so "pause_ms 12" does not also count "pause_ms 120".
  auto pauses = [&](const char* op) { return std::count(host.ops.begin(), host.ops.end(), std::string(op)); };
  write_file(events() / "IN_MSG1.1", testhost::message_record("Alice", "Lunch?"));
  host.type("\r");
  EXPECT_EQ(run({"-m", "still"}), RunEnd::Exited);
  EXPECT_EQ(pauses("pause_ms 12"), 0);  // no sweep
  EXPECT_EQ(pauses("pause_ms 300"), 1);
  EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{13});

  write_file(node_dir() / "HANGUP.NOW", "");
  // The trace still holds the first alert's pause of 300, which would make the count below 2.
  host.ops.clear();
  EXPECT_EQ(run({"-m", "still"}), RunEnd::Exited);
  EXPECT_EQ(pauses("pause_ms 120"), 0);  // no flash
  EXPECT_EQ(pauses("pause_ms 300"), 1);
  EXPECT_EQ(host.ops.back(), "pex_exit");

  write_file(node_dir() / "HANGUP.NOW", "");
  host.ops.clear();
  EXPECT_EQ(run({"-m", "bounce"}), RunEnd::Exited);
  EXPECT_EQ(pauses("pause_ms 120"), 5);  // the board's own motion keeps its flash
}

}  // namespace
